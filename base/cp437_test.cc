// Tests of code page 437 against Unicode and UTF-8: bytes to code points
// and back, the glyphs of the control bytes, typed text converted; and the
// case folding of names and keys.
#include "base/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

std::string utf8_of(unsigned char byte) {
  char out[4];
  return std::string(out, cp437_to_utf8(byte, out));
}

TEST(Cp437Test, BytesMapToUnicodeAndUtf8) {
  struct Case {
    unsigned char byte;
    char32_t code_point;
    const char* utf8;
  };
  const Case cases[] = {
      {0x41, U'A', "A"},
      {0x7E, U'~', "~"},
      {0x80, U'Ç', "\xC3\x87"},
      {0x82, U'é', "\xC3\xA9"},
      {0x9E, U'₧', "\xE2\x82\xA7"},
      {0x9F, U'ƒ', "\xC6\x92"},
      {0xB3, U'│', "\xE2\x94\x82"},
      {0xE1, U'ß', "\xC3\x9F"},
      {0xE4, U'Σ', "\xCE\xA3"},
      {0xE6, U'µ', "\xC2\xB5"},
      {0xFE, U'■', "\xE2\x96\xA0"},
      {0xFF, U'\u00A0', "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.byte});
    if (c.byte >= 0x80) {
      EXPECT_EQ(cp437_to_unicode(c.byte), c.code_point);
    }
    EXPECT_EQ(utf8_of(c.byte), c.utf8);
    EXPECT_EQ(unicode_to_cp437(c.code_point), c.byte);
  }
}

TEST(Cp437Test, EveryUpperByteComesBackFromItsCodePoint) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(testing::Message() << std::hex << byte);
    const char32_t code_point = cp437_to_unicode(static_cast<unsigned char>(byte));
    EXPECT_GE(code_point, char32_t{0xA0});
    EXPECT_EQ(unicode_to_cp437(code_point), byte);
  }
}

// The C library's converter of code page 437 for the one direction given.
class Cp437Converter {
 public:
  Cp437Converter(const char* to, const char* from) : converter_(iconv_open(to, from)) {}
  ~Cp437Converter() {
    if (is_open()) iconv_close(converter_);
  }
  Cp437Converter(const Cp437Converter&) = delete;
  Cp437Converter& operator=(const Cp437Converter&) = delete;

  bool is_open() const { return converter_ != reinterpret_cast<iconv_t>(-1); }

  // text converted, or "(none)" where the converter has no conversion for it.
  std::string converted(std::string text) const {
    char out[16];
    char* in_at = text.data();
    std::size_t in_left = text.size();
    char* out_at = out;
    std::size_t out_left = sizeof out;
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter_, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1))
      return "(none)";
    return std::string(out, static_cast<std::size_t>(out_at - out));
  }

 private:
  iconv_t converter_;
};

// Every byte of the upper half against the C library's own table of code
// page 437, both ways: its UTF-8 as the console shows it, and the byte the
// console makes of that character when it is typed.
TEST(Cp437Test, TheUpperHalfIsTheCLibrarysCodePage437BothWays) {
  const Cp437Converter to_utf8("UTF-8", "CP437");
  const Cp437Converter from_utf8("CP437", "UTF-8");
  ASSERT_TRUE(to_utf8.is_open() && from_utf8.is_open()) << "iconv has no CP437";
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(testing::Message() << std::hex << byte);
    const std::string reference = to_utf8.converted(std::string(1, static_cast<char>(byte)));
    const std::string shown = utf8_of(static_cast<unsigned char>(byte));
    EXPECT_EQ(shown, reference);
    char32_t code_point = 0;
    ASSERT_EQ(decode_utf8(reference, &code_point), reference.size());
    EXPECT_EQ(unicode_to_cp437(code_point), byte);
    EXPECT_EQ(from_utf8.converted(shown), std::string(1, static_cast<char>(byte)));
  }
}

TEST(Cp437Test, PrintableAsciiIsItselfAndControlsAndUnknownsAreZero) {
  for (char32_t c = 0x20; c <= 0x7E; ++c) EXPECT_EQ(unicode_to_cp437(c), c);
  for (char32_t c :
       {U'\0', U'\t', U'\x1F', U'\x7F', U'\x80', U'\x9B', U'☺', U'日', U'€', U'\U0001F600'}) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(c));
    EXPECT_EQ(unicode_to_cp437(c), 0);
  }
}

// On the DOS screen control bytes are pictures; so they show when a listing
// from elsewhere is echoed to a terminal.
TEST(Cp437Test, ControlBytesHaveGlyphs) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x01, "\xE2\x98\xBA"},  // ☺
      {0x07, "\xE2\x80\xA2"},  // •
      {0x1B, "\xE2\x86\x90"},  // ←
      {0x1F, "\xE2\x96\xBC"},  // ▼
      {0x7F, "\xE2\x8C\x82"},  // ⌂
      {0x41, "A"},
      {0x82, "\xC3\xA9"},      // é, as cp437_to_utf8 gives it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.byte});
    char out[4];
    EXPECT_EQ(std::string(out, cp437_glyph_to_utf8(c.byte, out)), c.utf8);
  }
}

TEST(Cp437Test, Utf8TextBecomesCp437WhereItCan) {
  struct Case {
    std::string utf8;
    std::string cp437;
  };
  const Case cases[] = {
      {".EXE", ".EXE"},
      {"caf\xC3\xA9", "caf\x82"},
      {"\xCE\xA3\xC3\x9F", "\xE4\xE1"},                    // Σß
      {"x\xE2\x82\xAC" "y", "x\xE2\x82\xAC" "y"},          // € has no CP437 form: as typed
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},            // nor has an emoji
      {"a\x82" "b", "a\x82" "b"},                          // no UTF-8: byte for byte
      {"\xC3", "\xC3"},                                    // a sequence cut short
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string text = c.utf8;
    utf8_text_to_cp437(text.data());
    EXPECT_EQ(std::string(text.c_str()), c.cp437);
  }
}

TEST(DosCaseTest, OnlyLettersAToZFold) {
  char text[] = "abc~1.txt \x82\x90[{`@z";
  dos_upper(text);
  EXPECT_STREQ(text, "ABC~1.TXT \x82\x90[{`@Z");

  struct Case {
    int key;
    int upper;
  };
  for (const Case& c : {Case{'y', 'Y'}, {'Y', 'Y'}, {'a', 'A'}, {'z', 'Z'}, {'{', '{'}, {'`', '`'},
                        {'@', '@'}, {0x82, 0x82}, {0x0D, 0x0D}, {-1, -1}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(dos_upper_key(c.key), c.upper);
  }
}

}  // namespace
