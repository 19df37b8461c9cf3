// SHA-256 as FIPS 180-4 states it, block by block, with the x86 SHA
// instructions where the processor has them: a listing of a large drive is
// tens of megabytes, which the plain rounds take a fifth of a second for.
//
// Sections: the rounds in plain C++; the rounds with SHA instructions; the
// digest.
#include "base/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kBlockSize = 64;

// The entries lie in round order, so the SHA-instruction path can load four at once, at offset 4 *
// group, for the four rounds of that group.
constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

using CompressBlocks = void (*)(std::uint32_t* state, const std::uint8_t* data, std::size_t block_count);

// ---- The rounds in plain C++ ----

std::uint32_t rotate_right(std::uint32_t x, int n) { return x >> n | x << (32 - n); }

// Each byte is widened before its shift: a plain uint8_t promotes to int, where a byte of 0x80 or
// more moved up 24 bits would not fit. The bytes 61 62 63 80 give 0x61626380 whatever the byte
// order of the host.
std::uint32_t big_endian_word(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Updates state in place, with the result of each block feeding the next. Sums are meant to wrap
// modulo 2^32, which unsigned arithmetic gives. With block_count 0 the state stays as it was.
void compress_plain(std::uint32_t* state, const std::uint8_t* data, std::size_t block_count) {
  for (; block_count > 0; --block_count, data += kBlockSize) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = big_endian_word(data + 4 * t);
    // Stretches the 16 words of the block to 64. Each new word needs only those up to 16 places
    // back, so w[16] comes from w[0], w[1], w[9] and w[14]; the SHA-instruction path relies on
    // this to keep just 16 words.
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = rotate_right(w[t - 15], 7) ^ rotate_right(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = rotate_right(w[t - 2], 17) ^ rotate_right(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
      // Bit by bit, e selects: where it is 1 the bit comes from f, where it is 0 from g.
      const std::uint32_t choice = (e & f) ^ (~e & g);
      const std::uint32_t t1 = h + sum1 + choice + kRoundConstants[t] + w[t];
      const std::uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
      const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      // The shift runs from h up to a, so each variable is read before it is overwritten. Both t1
      // and the two sums for a are taken from the old values, and e must be set before d is
      // replaced.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + sum0 + majority;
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

// ---- The rounds with SHA instructions ----

#if defined(__x86_64__)

// The instructions keep the state as two registers, ABEF and CDGH, and take
// four message words a step, two rounds an instruction.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_with_sha_instructions(
    std::uint32_t* state, const std::uint8_t* data, std::size_t block_count) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // Names list lanes from the highest to the lowest: state[0], which is a, loads into the lowest
  // lane, hence dcba. The two shuffles reorder within each register, then the align and the blend
  // pair the halves into abef and cdgh.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; block_count > 0; --block_count, data += kBlockSize) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i message[4];  // the last four groups of four words, group g at g % 4
    for (int group = 0; group < 16; ++group) {
      // A reference, because from group 4 on the slot still holds group - 4, the words 16 back,
      // which go into the computation before the result overwrites them.
      __m128i& words = message[group % 4];
      if (group < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)),
                                 byte_swap);
      } else {
        const __m128i& previous = message[(group + 3) % 4];
        // The words seven back straddle two groups. For group 4 they are w[9] to w[12]: the upper
        // three lanes of group 2 and the lowest lane of group 3.
        const __m128i seven_back = _mm_alignr_epi8(previous, message[(group + 2) % 4], 4);
        // msg1 adds s0 of the words 15 back to those 16 back; msg2 adds s1 of the words two back.
        // The last two of the four depend on the first two just made, which msg2 handles itself,
        // so seven_back must be added before it.
        words = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(words, message[(group + 1) % 4]), seven_back), previous);
      }
      __m128i sum = _mm_add_epi32(
          words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group)));
      // The instruction returns the new ABEF after two rounds, and the old ABEF is by then the new
      // CDGH. So the variables trade roles here and trade back at the second call, which leaves
      // both names right after four rounds.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
      // The round instruction reads only the two low lanes, so the sums for the next two rounds
      // are moved down.
      sum = _mm_shuffle_epi32(sum, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, sum);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // Undoes the rearrangement made before the loop, so that state leaves in the a to h order
  // compress_plain uses and either function can continue from the other.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

bool has_sha_instructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  // Both ecx bits are read out before the second query, which overwrites the registers.
  const bool has_ssse3 = (ecx & bit_SSSE3) != 0;
  const bool has_sse41 = (ecx & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return has_ssse3 && has_sse41 && (ebx & bit_SHA) != 0;
}

CompressBlocks choose_compress() {
  return has_sha_instructions() ? compress_with_sha_instructions : compress_plain;
}

#else

CompressBlocks choose_compress() { return compress_plain; }

#endif

CompressBlocks compress_blocks() {
  // The processor is queried once, on the first call. The flag is read on every call instead, so a
  // test can switch rounds at any time.
  static const CompressBlocks chosen = choose_compress();
  return sha256_plain_rounds_only ? compress_plain : chosen;
}

}  // namespace

bool sha256_plain_rounds_only = false;

// ---- The digest ----

Sha256::Sha256() : block_{}, block_used_(0), total_bytes_(0) {
  std::memcpy(state_, kInitialState, sizeof state_);
}

// On return block_ holds fewer than 64 bytes, which finish() relies on. With 60 bytes waiting,
// adding 100 takes 4 to complete the block, compresses one more block straight from data and keeps
// 32.
void Sha256::add(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  total_bytes_ += length;
  if (block_used_ > 0) {
    const std::size_t taken = std::min(length, kBlockSize - block_used_);
    std::memcpy(block_ + block_used_, bytes, taken);
    block_used_ += taken;
    bytes += taken;
    length -= taken;
    // Returning here matters: the copy at the end writes from the start of block_ and would
    // overwrite the bytes still waiting.
    if (block_used_ < kBlockSize) return;
    compress_blocks()(state_, block_, 1);
    block_used_ = 0;
  }
  const std::size_t whole = length / kBlockSize;
  if (whole > 0) compress_blocks()(state_, bytes, whole);
  bytes += whole * kBlockSize;
  length -= whole * kBlockSize;
  std::memcpy(block_, bytes, length);
  block_used_ = length;
}

// The message ends with a 1 bit, zeros up to 8 bytes before a block's end,
// and its length in bits, big-endian.
Sha256Digest Sha256::finish() {
  const std::uint64_t bit_count = total_bytes_ * 8;
  std::uint8_t tail[2 * kBlockSize] = {};
  std::memcpy(tail, block_, block_used_);
  tail[block_used_] = 0x80;
  // The 1 bit's byte and the length need 9 bytes: 55 waiting bytes still fit one block, 56 take
  // two.
  const std::size_t tail_size = block_used_ + 1 + 8 <= kBlockSize ? kBlockSize : 2 * kBlockSize;
  for (std::size_t i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bit_count >> (8 * i));
  compress_blocks()(state_, tail, tail_size / kBlockSize);
  Sha256Digest digest;
  // Each state word goes out highest byte first: digest[5] is state_[1] >> 16.
  for (std::size_t i = 0; i < kSha256Size; ++i)
    digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

std::string sha256_hex(const Sha256Digest& digest) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * kSha256Size);
  for (const std::uint8_t byte : digest) {
    hex.push_back(kHexDigits[byte >> 4]);
    hex.push_back(kHexDigits[byte & 0xF]);
  }
  return hex;
}
