// Surveys of trees that push back: a directory swapped for a link to outside
// the drive while the survey runs, a chain of directories far deeper than any
// stack frame per level would allow, a directory larger than the memory the
// program may take; and any number of threads reading ahead, on a tree that
// holds still and on one that does not.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "e2e/drive_test.h"

#ifndef KESTU_LIMITABLE_BINARY
#error "KESTU_LIMITABLE_BINARY must name the program built for address-space limits"
#endif

namespace {

class SurveyUnderStressTest : public DriveTest {};

// Swaps a directory for a link to outside and back, over and over, until
// stopped.
class DirectorySwapper {
  static constexpr useconds_t kLinkedMicroseconds = 200;

 public:
  DirectorySwapper(const std::string& dir, const std::string& outside)
      : thread_([this, dir, outside] {
          const std::string away = dir + ".away";
          while (!stop_) {
            if (rename(dir.c_str(), away.c_str()) != 0) continue;
            if (symlink(outside.c_str(), dir.c_str()) == 0) {
              ++swaps_;
              usleep(kLinkedMicroseconds);  // long enough for a survey to meet the link
              unlink(dir.c_str());
            }
            rename(away.c_str(), dir.c_str());
            usleep(kLinkedMicroseconds);  // and as long as the directory itself
          }
        }) {}
  ~DirectorySwapper() {
    stop_ = true;
    thread_.join();
  }
  DirectorySwapper(const DirectorySwapper&) = delete;
  DirectorySwapper& operator=(const DirectorySwapper&) = delete;

  int swaps() const { return swaps_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

TEST_F(SurveyUnderStressTest, ADirectorySwappedForALinkOutsideIsNeverFollowed) {
  constexpr int kRuns = 16;
  const TempDir outside;
  const FixtureTree outside_tree(outside.path());
  for (int i = 0; i < 40; ++i) {
    const std::string sub = "d" + std::to_string(i);
    tree.file("a/sw/" + sub + "/INSIDE.TXT", 1);
    outside_tree.file(sub + "/OUTSIDE.TXT", 1);
    tree.file("pad/p" + std::to_string(i) + "/PAD.TXT", 1);  // more to survey around the swap
  }
  tree.file("a/sw/OWN.TXT", 1);
  outside_tree.file("OUTSIDE.TXT", 1);

  int runs_with_swapped_directory = 0;
  {
    const DirectorySwapper swapper(tree.path("a/sw"), outside.path());
    for (int run_index = 0; run_index < kRuns; ++run_index) {
      SCOPED_TRACE(run_index);
      const RunResult result = run({});
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.out.find("OUTSIDE"), std::string::npos) << "listed from outside the drive";
      if (result.out.find("INSIDE.TXT") == std::string::npos ||
          result.out.find("OWN.TXT") == std::string::npos)
        ++runs_with_swapped_directory;
    }
    EXPECT_GT(swapper.swaps(), 0);
  }
  // Not asserted, since it depends on timing: how often the survey met the
  // directory while it was gone.
  RecordProperty("runs_with_swapped_directory", runs_with_swapped_directory);
}

// The whole of a file, read in one go: a listing here is 150 MB.
std::string file_contents(const std::string& host_path) {
  std::string contents;
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return contents;
  contents.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (ssize_t n; got < contents.size() && (n = read(fd, &contents[got], contents.size() - got)) > 0;)
    got += static_cast<std::size_t>(n);
  contents.resize(got);
  close(fd);
  return contents;
}

// The chain d/d/.../d below the root, made and taken apart one step at a time
// (its path is far longer than the host takes in one call).
class DirectoryChain {
 public:
  DirectoryChain(const std::string& root, int levels) : levels_(levels) {
    fds_.push_back(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < levels && fds_.back() >= 0; ++level) {
      if (mkdirat(fds_.back(), "d", 0755) != 0) break;
      fds_.push_back(openat(fds_.back(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
  }
  ~DirectoryChain() {
    if (fds_.back() >= 0) unlinkat(fds_.back(), "F.TXT", 0);
    for (std::size_t level = fds_.size() - 1; level > 0; --level) {
      close(fds_[level]);
      unlinkat(fds_[level - 1], "d", AT_REMOVEDIR);
    }
    close(fds_[0]);
  }
  DirectoryChain(const DirectoryChain&) = delete;
  DirectoryChain& operator=(const DirectoryChain&) = delete;

  bool is_complete() const { return static_cast<int>(fds_.size()) == levels_ + 1 && fds_.back() >= 0; }
  int bottom_fd() const { return fds_.back(); }

 private:
  int levels_;
  std::vector<int> fds_;
};

TEST_F(SurveyUnderStressTest, TenThousandLevelsUnderAHalfMegabyteStack) {
  constexpr int kLevels = 10000;
  const DirectoryChain chain(drive.path(), kLevels);
  ASSERT_TRUE(chain.is_complete());
  const int bottom_file = openat(chain.bottom_fd(), "F.TXT", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  std::tm april_9th{};  // 1980-04-09 00:30:00 UTC
  april_9th.tm_year = 80, april_9th.tm_mon = 3, april_9th.tm_mday = 9, april_9th.tm_min = 30;
  const timespec times[2] = {{timegm(&april_9th), 0}, {timegm(&april_9th), 0}};
  futimens(bottom_file, times);
  close(bottom_file);

  DriveRun deep = plan({"LISTING.TXT"});
  deep.limits = {{RLIMIT_STACK, 512 * 1024}};
  const RunResult result = run_piped(deep, std::nullopt);
  ASSERT_EQ(result.setup_error, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.err.empty()) << result.err.substr(0, 2000);

  // The listing is as long as the square of the depth by design: read it
  // whole, count its headers by their rules and check the deepest one.
  const std::string listing = file_contents(tree.path("LISTING.TXT"));
  std::size_t top_rules = 0, deep_rules = 0;
  for (std::size_t at = listing.find("\r\n<>"); at != std::string::npos;
       at = listing.find("\r\n<>", at + 4))
    ++(listing.compare(at + 2, kDeepRule.size(), kDeepRule) == 0 ? deep_rules : top_rules);
  EXPECT_EQ(top_rules, 2u);  // ROOT and D
  EXPECT_EQ(deep_rules, static_cast<std::size_t>(kLevels - 1));
  std::string deepest = "D";
  for (int level = 1; level < kLevels; ++level) deepest += "->D";
  const std::string tail = "\r\n\r\n" + deepest + "\t 0000000\r\n" + kDeepRule +
                           "\r\n001\tF.TXT        \t000000\t12:30am   Apr 09, 1980\r\n"
                           "\r\n\r\n\r\nTOTAL BYTES => 0";
  ASSERT_GE(listing.size(), tail.size());
  EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
  unlink(tree.path("LISTING.TXT").c_str());
}

// Nothing the program does needs much stack: the survey with its workers,
// the listing, a sub-listing and its save (copied into place from another
// filesystem) all run under 64 KiB.
TEST_F(SurveyUnderStressTest, TheWholeRunWorksUnderASmallStack) {
  for (int i = 0; i < 30; ++i)
    tree.file("dir " + std::to_string(i) + "/F" + std::to_string(i) + ".TXT", i);
  const std::vector<ResourceLimit> small_stack = {{RLIMIT_STACK, 64 * 1024}};
  DriveRun listing = plan({"LIST"});
  listing.limits = small_stack;
  const RunResult listed = run_piped(listing, std::nullopt);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.exit_status, 0);

  DriveRun sublisting = plan({"LIST", "-n", ".TXT"});
  sublisting.limits = small_stack;
  const RunResult saved = run_piped(sublisting, std::string("Y\nSAVED\n"));
  EXPECT_EQ(saved.err, "");
  EXPECT_EQ(saved.exit_status, 0);
  EXPECT_NE(saved.out.find("\nTOTAL of all '.TXT' =>     435\n"), std::string::npos) << saved.out;
  const std::string saved_file = read_file(tree.path("SAVED.lst"));
  EXPECT_EQ(std::count(saved_file.begin(), saved_file.end(), '\n'), 30 + 4) << saved_file;
}

// Runs the program built for address-space limits under limit_bytes.
RunResult run_limited(const DriveRun& base, rlim_t limit_bytes,
                      const std::optional<std::string>& input = std::nullopt) {
  DriveRun limited = base;
  limited.binary = KESTU_LIMITABLE_BINARY;
  limited.limits = {{RLIMIT_AS, limit_bytes}};
  return run_piped(limited, input);
}

// A directory too large for the memory the program may take finds nothing,
// and the survey goes on; but the run knows its listing is incomplete: it
// ends with status 1, and such a listing replaces no listing kept before,
// nor becomes one of a name that had none. A sub-listing of a temporary
// listing is shown all the same.
TEST_F(SurveyUnderStressTest, ADirectoryTooLargeForMemoryFindsNothingAndTheRunSaysSo) {
  constexpr rlim_t kMiB = 1024 * 1024;
  constexpr rlim_t kMargin = 2 * kMiB;  // far less than the large directory needs
  tree.file("SMALL/KEEP.TXT", 7);
  tree.file("LAST/KEEP2.TXT", 5);
  tree.text("OLD.TXT", "the listing kept");
  // The least address space in which the drive without the large directory
  // is surveyed cleanly.
  rlim_t enough = 0;
  for (rlim_t limit = 4 * kMiB; limit <= 256 * kMiB && enough == 0; limit += kMiB) {
    const RunResult probe = run_limited(plan({}), limit);
    if (probe.setup_error.empty() && probe.exit_status == 0 && probe.err.empty()) enough = limit;
  }
  ASSERT_NE(enough, 0u) << "the program never ran cleanly under an address-space limit";

  // Some 80,000 entries, each named with an alias: megabytes to hold
  // while it is read.
  const std::string stem = "a long name ";
  tree.dir("LARGE");
  for (int i = 0; i < 80000; ++i) {
    const std::string name = tree.path("LARGE/" + stem + std::to_string(100000 + i));
    close(open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }

  const std::string no_memory = "KESTU: Error allocating memory\n";
  const std::string listed = "\n\n\nTOTAL BYTES => 28";
  const std::string sublisted = "\nTOTAL of all '.TXT' =>      28\n";
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> input;
    std::string shown;         // in what standard output shows
    std::string last_message;  // after the memory messages
  } cases[] = {
      {{}, std::nullopt, listed, ""},
      {{"OLD.TXT"}, std::nullopt, "",
       "KESTU: listing file OLD.TXT is kept as it was: the new listing is incomplete\n"},
      {{"NEW.TXT"}, std::nullopt, "",
       "KESTU: listing file NEW.TXT is not written: the listing is incomplete\n"},
      {{"-n", ".TXT"}, std::string("N\n"), sublisted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "console" : c.arguments[0]);
    const RunResult result = run_limited(plan(c.arguments), enough + kMargin, c.input);
    ASSERT_EQ(result.setup_error, "");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
    ASSERT_TRUE(result.err.ends_with(c.last_message)) << result.err;
    const std::string memory_messages = result.err.substr(0, result.err.size() - c.last_message.size());
    ASSERT_FALSE(memory_messages.empty());
    for (std::size_t at = 0; at < memory_messages.size(); at += no_memory.size())
      ASSERT_EQ(memory_messages.compare(at, no_memory.size(), no_memory), 0) << result.err;
    EXPECT_EQ(read_file(tree.path("OLD.TXT")), "the listing kept");
    EXPECT_FALSE(std::filesystem::exists(tree.path("NEW.TXT")));
    if (c.arguments.empty()) {
      EXPECT_NE(result.out.find("\n\nLARGE       \t 0000000\n"), std::string::npos) << result.out;
      EXPECT_NE(result.out.find("KEEP.TXT"), std::string::npos);
      EXPECT_NE(result.out.find("KEEP2.TXT"), std::string::npos);
    }
  }
}

// Some thousands of files in directories of uneven depth and width, some
// with long names that need 8.3 aliases.
void make_large_tree(const FixtureTree& tree) {
  std::vector<std::string> dirs = {""};
  for (std::size_t i = 0; dirs.size() < 1500; ++i) {
    const std::string parent = dirs[(i * 7919) % dirs.size()];
    const std::string dir = parent + (parent.empty() ? "" : "/") + "directory " + std::to_string(i);
    tree.dir(dir);
    dirs.push_back(dir);
    for (std::size_t f = 0; f < i % 11; ++f)
      tree.file(dir + "/file with a long name " + std::to_string(f) + ".dat",
                static_cast<std::int64_t>(f * 1000 + i));
  }
}

// workers threads reading, or as many as there are processors for 0.
DriveRun with_workers(DriveRun run, int workers) {
  if (workers > 0) run.environment = {"KESTU_WORKERS=" + std::to_string(workers)};
  return run;
}

TEST_F(SurveyUnderStressTest, AnyNumberOfWorkersWritesTheSameListing) {
  make_large_tree(tree);
  const RunResult alone = run_piped(with_workers(plan({}), 1), std::nullopt);
  ASSERT_EQ(alone.exit_status, 0);
  ASSERT_GT(alone.out.size(), 100000u);
  for (int workers : {2, 8}) {
    SCOPED_TRACE(workers);
    const RunResult result = run_piped(with_workers(plan({}), workers), std::nullopt);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == alone.out) << "the listings differ";
  }
}

// Directories made and removed, and one swapped for a link outside, while
// eight workers read ahead: the run ends well, lists nothing from outside,
// and every directory it lists was there at some point.
TEST_F(SurveyUnderStressTest, ATreeChangingUnderTheWorkersGivesASoundListing) {
  make_large_tree(tree);
  const TempDir outside;
  const FixtureTree outside_tree(outside.path());
  outside_tree.file("OUTSIDE.TXT", 1);
  outside_tree.file("sub/OUTSIDE.TXT", 1);
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int round = 0; !stop; ++round) {
      const std::string made = tree.path("made " + std::to_string(round % 5));
      if (mkdir(made.c_str(), 0755) == 0) close(open((made + "/m.dat").c_str(), O_CREAT | O_WRONLY, 0644));
      usleep(50);
      unlink((made + "/m.dat").c_str());
      rmdir(made.c_str());
    }
  });
  {
    const DirectorySwapper swapper(tree.path("directory 1"), outside.path());
    for (int run_index = 0; run_index < 4; ++run_index) {
      SCOPED_TRACE(run_index);
      const RunResult result = run_piped(with_workers(plan({}), 8), std::nullopt);
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out.find("OUTSIDE"), std::string::npos) << "listed from outside the drive";
      // Every header names a directory of the tree, one made meanwhile
      // (MADE~N) or the swapped one under its other name (DIREC...~N.AWA).
      for (std::size_t rule = result.out.find("\n<>"); rule != std::string::npos;
           rule = result.out.find("\n<>", rule + 3)) {
        const std::size_t start = result.out.rfind('\n', rule - 1) + 1;
        const std::string header = result.out.substr(start, result.out.find('\t', start) - start);
        const std::size_t last = header.rfind('>');
        const std::string name = header.substr(last == std::string::npos ? 0 : last + 1);
        EXPECT_TRUE(name.starts_with("ROOT") || name.starts_with("DIREC") ||
                    name.starts_with("MADE"))
            << header;
      }
    }
  }
  stop = true;
  changer.join();
}

// Directories locked (mode 000) and opened again over and over while the
// survey and its readers run: whichever thread meets a locked one, files
// are never missing from the listing without a word. Each directory found
// locked is named once and the run ends with status 1; a run with nothing
// to say lists every file.
TEST_F(SurveyUnderStressTest, DirectoriesLockedMeanwhileAreNamedWheneverFilesAreMissing) {
  constexpr int kDirs = 30, kFilesEach = 60;
  std::vector<std::string> locked;
  for (int d = 0; d < kDirs; ++d) {
    const std::string dir = "dir " + std::to_string(d);
    for (int f = 0; f < kFilesEach; ++f) {
      tree.file(dir + "/f" + std::to_string(f) + ".txt", 1);
      tree.file(dir + "/sub/g" + std::to_string(f) + ".txt", 1);
    }
    locked.push_back(tree.path(dir));
    locked.push_back(tree.path(dir + "/sub"));
  }
  std::atomic<bool> stop{false};
  std::thread locker([&] {
    while (!stop)
      for (const std::string& dir : locked) {
        chmod(dir.c_str(), 0);
        chmod(dir.c_str(), 0755);
      }
  });
  const std::string prefix = "KESTU: cannot read directory ";
  int runs_with_files_missing = 0;
  for (int run_index = 0; run_index < 40; ++run_index) {
    SCOPED_TRACE(run_index);
    DriveRun unprivileged = with_workers(plan({}), run_index % 4 == 0 ? 8 : 0);
    unprivileged.is_unprivileged = true;
    const RunResult result = run_piped(unprivileged, std::nullopt);
    ASSERT_EQ(result.setup_error, "");
    std::size_t files = 0;
    for (std::size_t at = result.out.find("\t000001\t"); at != std::string::npos;
         at = result.out.find("\t000001\t", at + 1))
      ++files;
    std::vector<std::string> named;
    for (std::size_t at = 0; at < result.err.size();) {
      const std::size_t end = result.err.find('\n', at);
      const std::string line = result.err.substr(at, end - at);
      EXPECT_TRUE(line.starts_with(prefix) && line.ends_with(": Permission denied")) << line;
      named.push_back(line);
      at = end == std::string::npos ? result.err.size() : end + 1;
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(std::adjacent_find(named.begin(), named.end()), named.end()) << "named twice";
    if (files < 2u * kDirs * kFilesEach) ++runs_with_files_missing;
    EXPECT_EQ(result.exit_status, named.empty() ? 0 : 1);
    if (named.empty()) {
      EXPECT_EQ(files, 2u * kDirs * kFilesEach) << "files missing without a word";
    }
  }
  stop = true;
  locker.join();
  for (const std::string& dir : locked) chmod(dir.c_str(), 0755);
  // Not a check: how often the race was met at all.
  std::printf("runs with files missing: %d of 40\n", runs_with_files_missing);
}

// However few descriptors the program may have, threads reading ahead
// give way to the survey: the listing is the one-worker listing, every run.
TEST_F(SurveyUnderStressTest, FewDescriptorsGiveTheOneWorkerListing) {
  make_large_tree(tree);
  const RunResult alone = run_piped(with_workers(plan({}), 1), std::nullopt);
  ASSERT_EQ(alone.exit_status, 0);
  const struct {
    rlim_t descriptors;
    int workers;
  } cases[] = {{20, 0}, {20, 64}, {32, 64}};
  for (const auto& c : cases) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::to_string(c.descriptors) + " descriptors, " + std::to_string(c.workers) +
                   " workers, round " + std::to_string(round));
      DriveRun few = with_workers(plan({}), c.workers);
      few.limits = {{RLIMIT_NOFILE, c.descriptors}};
      const RunResult result = run_piped(few, std::nullopt);
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(result.out == alone.out) << "the listings differ";
    }
  }
}

// Whether every line of err is one of the program's own messages.
bool is_programs_own(const std::string& err) {
  for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1)
    if (err.compare(at, 7, "KESTU: ") != 0 || err.find('\n', at) == std::string::npos) return false;
  return true;
}

// Under a memory limit the threads reading ahead never cost the survey what
// it needs: from the least address space where one worker writes the
// sub-listing of a tree, and just above it, up to where threads would have
// room to start and to read ahead, any number of them write the same, round
// after round. And at every
// limit below, whatever runs short, the run ends as the program ends it: its
// own messages, its temporary files removed, a status of its own, no signal.
TEST_F(SurveyUnderStressTest, UnderAMemoryLimitWorkersGiveWayToTheSurvey) {
  constexpr rlim_t kMiB = 1024 * 1024;
  constexpr int kCantLoad = 127;  // too little even to load the program
  make_large_tree(tree);  // many directories for the threads to read ahead
  for (int dir = 0; dir < 20; ++dir) {
    const std::string dir_path = "directory " + std::to_string(dir);
    tree.dir(dir_path);
    for (int i = 0; i < 1000; ++i)
      close(open(tree.path(dir_path + "/a long name " + std::to_string(i) + ".tex").c_str(),
                 O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  const DriveRun sublisting = plan({"-n", ".TEX"});
  const std::string no_save = "N\n";
  rlim_t enough = 0;
  RunResult alone;
  for (rlim_t limit = 4 * kMiB; limit <= 256 * kMiB && enough == 0; limit += kMiB / 2) {
    for (int workers : {1, 0}) {
      SCOPED_TRACE(std::to_string(limit / 1024) + " KiB, " + std::to_string(workers) + " workers");
      const RunResult probe = run_limited(with_workers(sublisting, workers), limit, no_save);
      ASSERT_EQ(probe.setup_error, "");
      if (probe.exit_status == kCantLoad) continue;
      EXPECT_TRUE(probe.exit_status == 0 || probe.exit_status == 1) << probe.exit_status;
      EXPECT_TRUE(is_programs_own(probe.err)) << probe.err;
      EXPECT_EQ(readdir_order(temp.path()), std::vector<std::string>{}) << "left in TMPDIR";
      if (workers == 1 && probe.exit_status == 0 && probe.err.empty()) {
        enough = limit;
        alone = probe;
      }
    }
  }
  ASSERT_NE(enough, 0u) << "the program never ran cleanly under an address-space limit";
  ASSERT_NE(alone.out.find("\nTOTAL of all '.TEX' =>       0\n"), std::string::npos) << alone.out;
  // Where one worker just has room, more would hold what the survey lacks:
  // the least such limit, closer, and the limits just above it.
  constexpr rlim_t kStep = 64 * 1024;
  const rlim_t too_little = enough - kMiB / 2;
  for (rlim_t lower = enough - kStep; lower > too_little; lower -= kStep) {
    const RunResult probe = run_limited(with_workers(sublisting, 1), lower, no_save);
    if (probe.exit_status != 0 || !probe.err.empty()) break;
    enough = lower;
  }
  struct Rounds {
    rlim_t limit;
    std::vector<int> workers;
    int rounds;
  };
  std::vector<Rounds> runs;
  for (rlim_t above = 0; above < 8 * kStep; above += kStep) runs.push_back({enough + above, {2, 0}, 3});
  for (const rlim_t limit : {16 * kMiB, 32 * kMiB, 48 * kMiB, 64 * kMiB})
    if (limit > runs.back().limit) runs.push_back({limit, {0, 64}, 2});
  for (const Rounds& run : runs) {
    for (int workers : run.workers) {
      for (int round = 0; round < run.rounds; ++round) {
        SCOPED_TRACE(std::to_string(run.limit / 1024) + " KiB, " + std::to_string(workers) +
                     " workers, round " + std::to_string(round));
        const RunResult result = run_limited(with_workers(sublisting, workers), run.limit, no_save);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(result.out == alone.out) << "the sub-listings differ";
      }
    }
  }
}

}  // namespace
