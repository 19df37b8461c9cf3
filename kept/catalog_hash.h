// The catalogue's digests: SipHash-2-4 with a 128-bit result, keyed with a
// secret of the catalogue's own, so that no listing can be made whose
// directory collides with another's where the key is not known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct DigestKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

inline constexpr std::size_t kDigestSize = 16;

// The digest of a text given in any number of pieces.
class Digest {
 public:
  explicit Digest(const DigestKey& key);
  void add(const void* data, std::size_t size);
  void add(std::string_view text) { add(text.data(), text.size()); }
  // kDigestSize bytes, little-endian halves; the digest is spent after this.
  std::string finish();

 private:
  void compress(std::uint64_t word);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t pending_ = 0;        // up to 7 bytes not yet compressed
  std::size_t pending_count_ = 0;
  std::uint64_t length_ = 0;
};

std::string digest_of(const DigestKey& key, std::string_view text);
