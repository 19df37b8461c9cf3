// SHA-256: the rounds in plain C++, and with the processor's SHA
// instructions (x86-64 SHA extensions) where it has them, chosen once.
#include "base/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

bool sha256_plain_rounds_only = false;

namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::size_t kBlockBytes = 64;

std::uint32_t rotate_right(std::uint32_t x, int n) { return x >> n | x << (32 - n); }

std::uint32_t load_big_endian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void compress_plain(std::uint32_t* state, const std::uint8_t* data, std::size_t block_count) {
  for (; block_count > 0; --block_count, data += kBlockBytes) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_big_endian(data + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ w[i - 15] >> 3;
      const std::uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ w[i - 2] >> 10;
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
      const std::uint32_t choice = (e & f) ^ (~e & g);
      const std::uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
      const std::uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
      const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      const std::uint32_t t2 = s0 + majority;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(__x86_64__)

// The instructions keep the state as the words ABEF and CDGH, and take two
// rounds at a time: the message words plus the constants of four rounds in
// one register, whose upper half serves the second pair.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_instructions(
    std::uint32_t* state, const std::uint8_t* data, std::size_t block_count) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; block_count > 0; --block_count, data += kBlockBytes) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i words[4];  // the message schedule's last sixteen words, four a group
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      __m128i w;
      if (group < 4) {
        w = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byte_swap);
      } else {
        const __m128i& oldest = words[group % 4];
        const __m128i& older = words[(group + 1) % 4];
        const __m128i& previous_but_one = words[(group + 2) % 4];
        const __m128i& previous = words[(group + 3) % 4];
        w = _mm_add_epi32(_mm_sha256msg1_epu32(oldest, older),
                          _mm_alignr_epi8(previous, previous_but_one, 4));
        w = _mm_sha256msg2_epu32(w, previous);
      }
      words[group % 4] = w;
      __m128i rounds = _mm_add_epi32(
          w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, rounds);
      rounds = _mm_shuffle_epi32(rounds, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, rounds);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

// cpuid: leaf 7's SHA bit, and the SSSE3 and SSE4.1 the shuffles need.
bool has_sha_instructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool has_shuffles = (ecx & bit_SSSE3) != 0 && (ecx & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return has_shuffles && (ebx & bit_SHA) != 0;
}

#else

void compress_sha_instructions(std::uint32_t* state, const std::uint8_t* data,
                               std::size_t block_count) {
  compress_plain(state, data, block_count);
}

bool has_sha_instructions() { return false; }

#endif

void compress(std::uint32_t* state, const std::uint8_t* data, std::size_t block_count) {
  static const bool is_accelerated = has_sha_instructions();
  if (is_accelerated && !sha256_plain_rounds_only)
    compress_sha_instructions(state, data, block_count);
  else
    compress_plain(state, data, block_count);
}

}  // namespace

Sha256::Sha256() { std::memcpy(state_, kInitialState, sizeof state_); }

void Sha256::add(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  total_bytes_ += length;
  if (block_used_ > 0) {
    const std::size_t taken = std::min(length, kBlockSize - block_used_);
    std::memcpy(block_ + block_used_, bytes, taken);
    block_used_ += taken;
    bytes += taken;
    length -= taken;
    if (block_used_ < kBlockSize) return;
    compress(state_, block_, 1);
    block_used_ = 0;
  }
  const std::size_t whole_blocks = length / kBlockSize;
  if (whole_blocks > 0) compress(state_, bytes, whole_blocks);
  bytes += whole_blocks * kBlockSize;
  length -= whole_blocks * kBlockSize;
  std::memcpy(block_, bytes, length);
  block_used_ = length;
}

Sha256Digest Sha256::finish() {
  // The padding: a one bit, zeroes, and the length in bits as 64 bits,
  // big-endian, ending a block.
  const std::uint64_t bit_count = total_bytes_ * 8;
  block_[block_used_++] = 0x80;
  if (block_used_ > kBlockSize - 8) {
    std::memset(block_ + block_used_, 0, kBlockSize - block_used_);
    compress(state_, block_, 1);
    block_used_ = 0;
  }
  std::memset(block_ + block_used_, 0, kBlockSize - 8 - block_used_);
  for (std::size_t i = 0; i < 8; ++i)
    block_[kBlockSize - 1 - i] = static_cast<std::uint8_t>(bit_count >> (8 * i));
  compress(state_, block_, 1);
  Sha256Digest digest;
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  return digest;
}

std::string sha256_hex(const Sha256Digest& digest) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string hex(2 * kSha256Size, '0');
  for (std::size_t i = 0; i < kSha256Size; ++i) {
    hex[2 * i] = kHexDigits[digest[i] >> 4];
    hex[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
  }
  return hex;
}
