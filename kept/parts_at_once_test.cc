// Tests of work in parts at once: every part done, the processors shared
// down the parts within parts, and pieces of output written in their order
// whoever made them, or not made past a write that failed.
#include "kept/parts_at_once.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

TEST(PartsAtOnceTest, EveryPartIsDoneOnceAndPartsWithinPartsShareTheProcessors) {
  std::vector<int> done(9, 0);
  run_parts_at_once(done.size(), [&](std::size_t part) { ++done[part]; });
  EXPECT_EQ(done, std::vector<int>(9, 1));
  const std::size_t all = part_count_for(1000, 1, 1000);
  EXPECT_EQ(part_count_for(10, 4, 1000), 2u);  // none smaller than the least
  EXPECT_EQ(part_count_for(3, 4, 1000), 1u);
  std::size_t within[2] = {};
  run_parts_at_once(2, [&](std::size_t part) { within[part] = part_count_for(1000, 1, 1000); });
  EXPECT_EQ(within[0], std::max<std::size_t>(1, all / 2));
  EXPECT_EQ(within[1], within[0]);
}

// Standard output into a file for the scope, and back.
class OutputToFile {
 public:
  explicit OutputToFile(const std::string& host_path)
      : saved_(dup(1)), handle_(open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    dup2(handle_, 1);
  }
  ~OutputToFile() {
    dup2(saved_, 1);
    close(saved_);
    close(handle_);
  }

 private:
  int saved_;
  int handle_;
};

std::string piece_text(std::size_t piece) { return std::string(piece * 7919 % 3000, static_cast<char>('a' + piece % 26)) + "\n"; }

TEST(PartsAtOnceTest, PiecesAreWrittenInTheirOrderWhoeverMadeThem) {
  constexpr std::size_t kPieceCount = 2000;
  std::string expected;
  for (std::size_t piece = 0; piece < kPieceCount; ++piece) expected += piece_text(piece);
  for (const std::size_t workers : {1, 2, 7}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TempDir dir;
    bool is_written = false;
    int error = 0;
    {
      const OutputToFile output(dir / "OUT");
      is_written = write_pieces_in_order(
          kPieceCount, workers,
          [](std::size_t piece, HostArray<char>* text) {
            const std::string made = piece_text(piece);
            ASSERT_TRUE(text->append(made.data(), made.size()));
          },
          &error);
    }
    EXPECT_TRUE(is_written);
    EXPECT_EQ(read_file(dir / "OUT"), expected);
  }
}

// A reader gone: the write fails with EPIPE, and the pieces far past it
// are never made.
TEST(PartsAtOnceTest, AFailedWriteStopsThePieces) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  const int saved = dup(1);
  dup2(pipe_ends[1], 1);
  constexpr std::size_t kPieceCount = 100000;
  std::atomic<std::size_t> made{0};
  int error = 0;
  const bool is_written = write_pieces_in_order(
      kPieceCount, 4,
      [&](std::size_t, HostArray<char>* text) {
        ++made;
        ASSERT_TRUE(text->push_back('x'));
      },
      &error);
  dup2(saved, 1);
  close(saved);
  close(pipe_ends[1]);
  std::signal(SIGPIPE, old_handler);
  EXPECT_FALSE(is_written);
  EXPECT_EQ(error, EPIPE);
  EXPECT_LT(made.load(), 100u);
}

}  // namespace
