// SipHash-2-4, 128-bit output, as its authors specify it.
#include "kept/catalog_hash.h"

#include <cstring>

namespace {

// Turns text, given in pieces of whatever size, into a keyed 16-byte digest. Digest spreads the
// key over four state words; add gathers the bytes into 64-bit words and compress mixes each into
// the state, so where the text is split does not alter the result. finish mixes in the leftover
// bytes and the length, then draws the two halves from the state in turn.
std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotate(v1, 13);
  v1 ^= v0;
  v0 = rotate(v0, 32);
  v2 += v3;
  v3 = rotate(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotate(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotate(v1, 17);
  v1 ^= v2;
  v2 = rotate(v2, 32);
}

std::uint64_t load_little_endian(const unsigned char* bytes) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
  return word;
}

void store_little_endian(std::uint64_t word, std::string* out) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(word >> (8 * i)));
}

}  // namespace

Digest::Digest(const DigestKey& key)
    : v0_(key.k0 ^ 0x736f6d6570736575ULL),
      v1_(key.k1 ^ 0x646f72616e646f6dULL ^ 0xee),
      v2_(key.k0 ^ 0x6c7967656e657261ULL),
      v3_(key.k1 ^ 0x7465646279746573ULL) {}

void Digest::compress(std::uint64_t word) {
  v3_ ^= word;
  sip_round(v0_, v1_, v2_, v3_);
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= word;
}

void Digest::add(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  length_ += size;
  // Tops up a word left part-filled by an earlier call before whole words are read straight from
  // the input: with 3 bytes pending and 10 added, 5 complete the word and 5 stay pending.
  while (pending_count_ > 0 && pending_count_ < 8 && size > 0) {
    pending_ |= std::uint64_t{*bytes++} << (8 * pending_count_++);
    --size;
  }
  if (pending_count_ == 8) {
    compress(pending_);
    pending_ = 0;
    pending_count_ = 0;
  }
  for (; size >= 8; bytes += 8, size -= 8) compress(load_little_endian(bytes));
  while (size-- > 0) pending_ |= std::uint64_t{*bytes++} << (8 * pending_count_++);
}

std::string Digest::finish() {
  // At most 7 bytes are pending here, so the top byte is free for the length modulo 256: 260 bytes
  // put 4 there.
  compress(pending_ | (length_ & 0xff) << 56);
  v2_ ^= 0xee;
  for (int i = 0; i < 4; ++i) sip_round(v0_, v1_, v2_, v3_);
  std::string digest;
  store_little_endian(v0_ ^ v1_ ^ v2_ ^ v3_, &digest);
  v1_ ^= 0xdd;
  for (int i = 0; i < 4; ++i) sip_round(v0_, v1_, v2_, v3_);
  store_little_endian(v0_ ^ v1_ ^ v2_ ^ v3_, &digest);
  return digest;
}

std::string digest_of(const DigestKey& key, std::string_view text) {
  Digest digest(key);
  digest.add(text);
  return digest.finish();
}
