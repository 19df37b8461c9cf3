// Tests of SHA-256 against the examples of FIPS 180, in plain C++ and with
// the processor's SHA instructions, whole and fed in pieces.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// piece must not be 0, or the loop would not advance. An empty message makes no call to add() at
// all, so finish() then works on a fresh object.
std::string digest_in_pieces(const std::string& message, std::size_t piece) {
  Sha256 sha;
  for (std::size_t at = 0; at < message.size(); at += piece)
    sha.add(message.data() + at, std::min(piece, message.size() - at));
  return sha256_hex(sha.finish());
}

class Sha256Test : public ::testing::TestWithParam<bool> {
 protected:
  // The flag is global to the process, so it is set before each test and cleared after, lest one
  // test's choice carry over to the next.
  void SetUp() override { sha256_plain_rounds_only = GetParam(); }
  void TearDown() override { sha256_plain_rounds_only = false; }
};

TEST_P(Sha256Test, GivesTheDigestsOfFips180) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters so that a failure does not print the million-character message.
    SCOPED_TRACE(c.message.substr(0, 20));
    // Pieces that end inside a block, on its end, and past it.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{55}, std::size_t{64}, std::size_t{100},
                                    c.message.size() + 1})
      EXPECT_EQ(digest_in_pieces(c.message, piece), c.digest) << "in pieces of " << piece;
  }
}

// Messages around the lengths where the padding takes a second block.
TEST_P(Sha256Test, PadsEveryLengthAlike) {
  std::string message;
  // The letter is appended first, so the lengths run from 1 to 130 and cross 55 to 56 and 119 to
  // 120, where the padding grows by a block.
  for (int length = 0; length < 130; ++length) {
    message.push_back(static_cast<char>('a' + length % 26));
    const bool plain = GetParam();
    // The expected digest comes from the plain rounds in pieces of 7, which do not divide 64: the
    // tenth piece gives one byte to the first block and six to the next. The parameter's setting
    // must be restored before the second digest.
    sha256_plain_rounds_only = true;
    const std::string expected = digest_in_pieces(message, 7);
    sha256_plain_rounds_only = plain;
    EXPECT_EQ(digest_in_pieces(message, message.size()), expected) << "length " << message.size();
  }
}

// Where the processor lacks the instructions, both runs use the plain rounds.
INSTANTIATE_TEST_SUITE_P(Rounds, Sha256Test, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& rounds) {
                           return rounds.param ? "Plain" : "AsTheProcessorHasThem";
                         });

}  // namespace
