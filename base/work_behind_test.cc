// Tests of the work done behind the program: the digest of bytes added in
// pieces of any size is the digest of all of them, with the thread and
// without, and a sync asked for is made.
#include "base/work_behind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>

#include "base/base_calls.h"
#include "scoped_host_calls.h"

namespace {

std::string plain_digest(const std::string& bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  return sha256_hex(sha.finish());
}

// More than all the pieces hold at once, so that the program waits for
// the thread, in pieces that straddle theirs.
TEST(WorkBehindTest, TheDigestIsOfEveryByteInOrder) {
  std::mt19937 random(2107);
  std::string bytes(5 * WorkBehind::kPieceCount * WorkBehind::kPieceBytes + 12345, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (const bool is_started : {true, false}) {
    SCOPED_TRACE(is_started);
    WorkBehind behind;
    if (is_started) behind.start();
    for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 7 % 100003 + 1)
      behind.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(sha256_hex(behind.finish()), plain_digest(bytes));
  }
  WorkBehind nothing;
  nothing.start();
  EXPECT_EQ(sha256_hex(nothing.finish()), plain_digest(""));
}

std::atomic<int> synced_handle{-1};

TEST(WorkBehindTest, ASyncAskedForIsMadeBeforeItEnds) {
  const ScopedHostCalls calls;
  base_calls.fsync = [](int handle) {
    synced_handle = handle;
    return 0;
  };
  synced_handle = -1;
  {
    WorkBehind behind;
    behind.start();
    behind.add("listing", 7);
    behind.finish();
    behind.sync(STDOUT_FILENO);
  }
  EXPECT_EQ(synced_handle, STDOUT_FILENO);
}

}  // namespace
