// Eight bytes of text as one 64-bit word, the text's first byte lowest
// whatever the machine's byte order, and tests of all eight at once: the
// readers of listings take a line's fields a word at a time, without a
// branch for each byte.
#pragma once

#include <cstdint>
#include <cstring>

using ByteWord = std::uint64_t;

inline constexpr ByteWord kEveryByte = 0x0101010101010101;
inline constexpr ByteWord kHighBits = 0x8080808080808080;
inline constexpr ByteWord kLowSevenBits = 0x7F7F7F7F7F7F7F7F;

// The eight bytes at text.
inline ByteWord load_word(const char* text) {
  ByteWord word = 0;
  std::memcpy(&word, text, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The word of eight bytes c.
constexpr ByteWord every_byte(char c) { return kEveryByte * static_cast<unsigned char>(c); }

// The bytes below the count-th (0-8), all bits set.
constexpr ByteWord bytes_below(unsigned count) { return count >= 8 ? ~ByteWord{0} : (ByteWord{1} << (8 * count)) - 1; }

// The high bit of each zero byte, and no other bit: exact, as no carry
// passes from one byte to the next.
constexpr ByteWord zero_bytes(ByteWord word) { return ~(((word & kLowSevenBits) + kLowSevenBits) | word | kLowSevenBits); }

// The high bit of each byte that is c.
constexpr ByteWord bytes_equal(ByteWord word, char c) { return zero_bytes(word ^ every_byte(c)); }

// The high bit of each byte that is an ASCII digit.
constexpr ByteWord digit_bytes(ByteWord word) {
  const ByteWord low = word & kLowSevenBits;
  const ByteWord at_least_zero = low + every_byte(0x80 - '0');
  const ByteWord past_nine = low + every_byte(0x80 - '9' - 1);
  return at_least_zero & ~past_nine & ~word & kHighBits;
}

// Where the first and the last byte flagged (a high bit) lie; the word must
// have one.
inline unsigned first_flagged(ByteWord flags) { return static_cast<unsigned>(__builtin_ctzll(flags)) / 8; }
inline unsigned last_flagged(ByteWord flags) { return (63 - static_cast<unsigned>(__builtin_clzll(flags))) / 8; }

// The number eight ASCII digits stand for, the first the highest.
constexpr std::uint32_t eight_digits_value(ByteWord digits) {
  constexpr ByteWord kPairs = 0x000000FF000000FF;
  digits -= every_byte('0');
  digits = digits * 10 + (digits >> 8);  // each even byte: its digit and the next as a pair
  return static_cast<std::uint32_t>(
      (((digits & kPairs) * (100 + (1000000ULL << 32))) + (((digits >> 16) & kPairs) * (1 + (10000ULL << 32)))) >> 32);
}

// The number the first count (1-8) bytes of the word stand for, every one a
// digit.
constexpr std::uint32_t leading_digits_value(ByteWord word, unsigned count) {
  const ByteWord zeros = every_byte('0') & bytes_below(8 - count);
  return eight_digits_value((count >= 8 ? word : word << (8 * (8 - count))) | zeros);
}

// The number the last count (1-8) bytes of the word stand for, every one a
// digit.
constexpr std::uint32_t trailing_digits_value(ByteWord word, unsigned count) {
  const ByteWord before = bytes_below(8 - count);
  return eight_digits_value((word & ~before) | (every_byte('0') & before));
}
