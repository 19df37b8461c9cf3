// SHA-256 (FIPS 180-4): the digest that ties a names file to the listing it
// belongs to. Fed in pieces of any size; the processor's SHA instructions
// are used where it has them.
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
  std::uint32_t state_[8];
  std::uint8_t block_[64];    // the unfinished block
  std::size_t block_used_;    // bytes of it filled
  std::uint64_t total_bytes_;  // added so far
};

// Set, the rounds in plain C++ are used even where the processor has SHA
// instructions: for a test of both.
extern bool sha256_plain_rounds_only;

// The digest in lower-case hex: 64 digits.
std::string sha256_hex(const Sha256Digest& digest);
