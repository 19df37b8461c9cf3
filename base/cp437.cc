// Code page 437 against Unicode: the upper half as a table, its reverse
// lookup, and the UTF-8 form the console shows; and the case rule.
#include "base/cp437.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

// Bytes below this are their own code points; from here on a byte's entry in kUpperHalf is at byte
// minus 80h, so 82h reads entry 2, U+00E9.
constexpr unsigned char kFirstUpperByte = 0x80;
constexpr char32_t kFirstPrintableAscii = 0x20;
constexpr char32_t kLastPrintableAscii = 0x7E;

// Bytes 80h-FFh, in byte order.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// The pictures the DOS screen shows for the control bytes 00h-1Fh.
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
};
// Lies past the 32 entries of kControlGlyphs, so its picture is kept apart and tested for
// separately.
constexpr unsigned char kDel = 0x7F;
constexpr char32_t kDelGlyph = 0x2302;  // a house

using CodePointByte = std::pair<char32_t, unsigned char>;

// The upper half sorted by code point, for the reverse lookup.
std::array<CodePointByte, 128> make_reverse_table() {
  std::array<CodePointByte, 128> table{};
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i)
    table[i] = {kUpperHalf[i], static_cast<unsigned char>(kFirstUpperByte + i)};
  // Pairs compare by code point first, and no code point occurs twice in kUpperHalf, so the byte
  // never decides the order.
  std::sort(table.begin(), table.end());
  return table;
}

// Writes one to three bytes without a NUL and returns how many. U+20A7 takes the last form: 20A7h
// >> 12 is 2, giving E2h; the middle six bits are 2, giving 82h; the low six are 27h, giving A7h.
std::size_t put_utf8(char32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | code_point >> 6);
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | code_point >> 12);
  out[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 3;  // the table holds nothing beyond the Basic Multilingual Plane
}

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) {
  return byte < kFirstUpperByte ? byte : kUpperHalf[byte - kFirstUpperByte];
}

unsigned char unicode_to_cp437(char32_t code_point) {
  if (code_point >= kFirstPrintableAscii && code_point <= kLastPrintableAscii)
    return static_cast<unsigned char>(code_point);
  // Built once, at the first call that gets past the ASCII test, and kept for the rest of the run.
  static const std::array<CodePointByte, 128> reverse = make_reverse_table();
  // The probe carries byte 0, below every byte in the table, so it sorts just before an entry with
  // the same code point and the search lands on that entry, not after it.
  const auto it = std::lower_bound(reverse.begin(), reverse.end(), CodePointByte{code_point, 0});
  return it != reverse.end() && it->first == code_point ? it->second : 0;
}

std::size_t cp437_to_utf8(unsigned char byte, char* out) {
  return put_utf8(cp437_to_unicode(byte), out);
}

std::size_t cp437_glyph_to_utf8(unsigned char byte, char* out) {
  if (byte < kControlGlyphs.size()) return put_utf8(kControlGlyphs[byte], out);
  if (byte == kDel) return put_utf8(kDelGlyph, out);
  return cp437_to_utf8(byte, out);
}

// Working in place is sound because out never passes in: a converted character shrinks from two or
// more bytes to one, and everything else is copied at its own length. "caf" with C3h A9h goes from
// five bytes to four, ending in 82h.
void utf8_text_to_cp437(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0';) {
    char32_t code_point = 0;
    const std::size_t length = decode_utf8(in, &code_point);
    const unsigned char byte = length > 1 ? unicode_to_cp437(code_point) : 0;
    if (byte != 0) {
      *out++ = static_cast<char>(byte);
      in += length;
    } else {
      // ASCII, or what has no CP437 form: kept byte for byte.
      const std::size_t kept = length > 0 ? length : 1;
      for (std::size_t i = 0; i < kept; ++i) *out++ = *in++;
    }
  }
  *out = '\0';
}

std::string cp437_text_to_utf8(std::string_view text) {
  std::string utf8;
  // A lower bound only, as each byte becomes one to three; the string grows when upper-half bytes
  // need more.
  utf8.reserve(text.size());
  for (const char c : text) {
    char encoded[4];
    utf8.append(encoded, cp437_to_utf8(static_cast<unsigned char>(c), encoded));
  }
  return utf8;
}

// 80h-BFh only continue a sequence, C0h and C1h could begin only overlong forms, and F5h and above
// would pass U+10FFFF.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// *code_point is written only on success, so a caller's initial value survives a return of 0.
std::size_t decode_utf8(std::string_view text, char32_t* code_point) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = utf8_sequence_length(lead);
  if (length == 0 || text.size() < length) return 0;
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // below: overlong
  // The shift leaves just the lead's payload bits: 1Fh for two bytes, 0Fh for three, 07h for four.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  // The lead byte alone can't rule these out: E0h 9Fh BFh gives 7FFh, below the 800h a three-byte
  // form needs; EDh A0h 80h gives the surrogate D800h; F4h 90h 80h 80h gives 110000h.
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *code_point = value;
  return length;
}

std::size_t next_host_character(std::string_view text, bool* is_shown_as_is) {
  const auto byte = static_cast<unsigned char>(text.front());
  if (byte < 0x80) {
    *is_shown_as_is = byte >= 0x20 && byte != 0x7F;
    return 1;
  }
  char32_t code_point = 0;
  const std::size_t length = decode_utf8(text, &code_point);
  *is_shown_as_is = length > 1 && code_point >= 0xA0;
  // A byte that doesn't decode counts as one, so a caller stepping by the result always moves
  // forward.
  return length > 0 ? length : 1;
}

std::size_t show_host_text(std::string_view text, char* out) {
  std::size_t shown = 0;
  while (!text.empty()) {
    bool is_shown_as_is = false;
    const std::size_t length = next_host_character(text, &is_shown_as_is);
    const auto byte = static_cast<unsigned char>(text.front());
    // The "?" stands unless a branch below replaces it, which leaves it for bytes that are no
    // UTF-8 and for C1 controls. C2h 9Bh decodes to U+009B, so its two bytes become a single "?".
    char glyph[4] = {'?'};
    std::size_t glyph_length = 1;
    if (is_shown_as_is)
      glyph_length = 0;
    else if (byte < kFirstPrintableAscii || byte == kDel)
      glyph_length = cp437_glyph_to_utf8(byte, glyph);
    const char* from = is_shown_as_is ? text.data() : glyph;
    const std::size_t size = is_shown_as_is ? length : glyph_length;
    if (out != nullptr) std::memcpy(out + shown, from, size);
    shown += size;
    text.remove_prefix(length);
  }
  return shown;
}

std::string shown_host_text(std::string_view text) {
  // The first pass only measures and the second fills exactly that size, so both must make the
  // same choices for the same text.
  std::string shown(show_host_text(text, nullptr), '\0');
  show_host_text(text, shown.data());
  return shown;
}

void dos_upper(char* text) {
  // Where char is signed, bytes from 80h up arrive as negative keys, fall outside a to z, and are
  // cast back to the same byte.
  for (; *text != '\0'; ++text) *text = static_cast<char>(dos_upper_key(*text));
}

// Compares ranges rather than asking the C library, so the locale has no say.
int dos_upper_key(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }
