// SHA-256 (FIPS 180-4), fed in pieces of any size: the digest by which a
// names file names the listing it belongs to. The processor's SHA
// instructions do the rounds where it has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kSha256Size = 32;  // bytes of a digest
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

class Sha256 {
 public:
  Sha256();

  // Adds length bytes of data to what is digested.
  void add(const void* data, std::size_t length);

  // The digest of everything added. The object is spent afterwards.
  Sha256Digest finish();

 private:
  static constexpr std::size_t kBlockSize = 64;
  std::uint32_t state_[8];
  std::uint8_t block_[kBlockSize];  // the block being filled
  std::size_t block_used_ = 0;      // bytes of it filled
  std::uint64_t total_bytes_ = 0;   // added so far
};

// Set, the rounds are done in plain C++ even where the processor has SHA
// instructions, so that a test can check both on one machine.
extern bool sha256_plain_rounds_only;

// The digest in lower-case hex: 64 digits.
std::string sha256_hex(const Sha256Digest& digest);
