// Tests of SHA-256: the examples of FIPS 180 and its companion vectors, fed
// whole and in pieces, with the processor's instructions and without.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::string digest_of(const std::string& text, std::size_t piece) {
  Sha256 sha;
  for (std::size_t at = 0; at < text.size(); at += piece)
    sha.add(text.data() + at, std::min(piece, text.size() - at));
  return sha256_hex(sha.finish());
}

class Sha256Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { sha256_plain_rounds_only = GetParam(); }
  void TearDown() override { sha256_plain_rounds_only = false; }
};

// The lengths around a block's end (55, 56, 64) are where the padding
// takes a block of its own.
TEST_P(Sha256Test, TheStandardsExamplesWholeAndInPieces) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    for (const std::size_t piece : {std::size_t{1000000}, std::size_t{1}, std::size_t{7},
                                    std::size_t{64}, std::size_t{65}})
      EXPECT_EQ(digest_of(c.text, piece), c.digest) << "in pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Rounds, Sha256Test, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Plain" : "AsTheProcessorDoes"; });

// Where the processor does the rounds, it must agree with the plain ones on
// every length and content, not on the examples alone.
TEST(Sha256RoundsTest, TheProcessorsRoundsAgreeWithThePlainOnes) {
  std::mt19937 random(1980);
  for (std::size_t length = 0; length < 700; length += 13) {
    std::string text(length, '\0');
    for (char& c : text) c = static_cast<char>(random());
    sha256_plain_rounds_only = true;
    const std::string plain = digest_of(text, 100);
    sha256_plain_rounds_only = false;
    EXPECT_EQ(digest_of(text, 100), plain) << length;
  }
}

}  // namespace
