// These tests do real disk accesses: each makes a temporary directory and
// uses it as the drive's root.
#include "dos/host/real_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/handle_io.h"
#include "base/process.h"
#include "dos/find_entry.h"
#include "dos/host/host_directory.h"
#include "dos/host/local_clock.h"
#include "dos/host/open_directory.h"
#include "dos/host_calls.h"
#include "host_tree.h"
#include "mount_namespace.h"
#include "scoped_env.h"
#include "scoped_host_calls.h"
#include "temp_dir.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

constexpr std::uint8_t kEveryEntry = kTreeSearchMask | kFileSearchMask;

std::vector<FindEntry> search_entries(const std::string& dos_pattern, std::uint8_t mask) {
  std::vector<FindEntry> found;
  FindEntry entry{};
  for (int rc = find_first(dos_pattern.c_str(), mask, &entry); rc == 0; rc = find_next(&entry))
    found.push_back(entry);
  return found;
}

std::vector<std::string> search(const std::string& dos_pattern, std::uint8_t mask = kEveryEntry) {
  std::vector<std::string> names;
  for (const FindEntry& entry : search_entries(dos_pattern, mask)) names.emplace_back(entry.name);
  return names;
}

// The host's own order of a directory, names upper-cased as their 8.3 form.
std::vector<std::string> dos_order(const std::string& host_path) {
  std::vector<std::string> names = readdir_order(host_path);
  for (std::string& name : names)
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return names;
}

std::string real_path_of(const std::string& host_path) {
  char* resolved = realpath(host_path.c_str(), nullptr);
  std::string path = resolved == nullptr ? "" : resolved;
  std::free(resolved);
  return path;
}

// A host on the directory at host_path, made as main makes one: from a
// descriptor of its root.
std::unique_ptr<DosHost> host_on(const std::string& host_path, std::size_t worker_count) {
  const DriveRoot root{open(host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), host_path};
  std::unique_ptr<DosHost> host = make_real_host(root, worker_count);
  if (root.fd >= 0) close(root.fd);
  return host;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

class RealHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(drive.path().empty());
    is_error_reported = false;
  }

  void TearDown() override {
    install_dos_host(nullptr);
    host_.reset();
  }

  void start_host() {
    host_ = host_on(drive.path(), 1);
    install_dos_host(host_.get());
  }

  std::string at(const std::string& relative) const { return drive / relative; }

  ScopedHostCalls host_calls_;  // put back once the host is gone
  ScopedEnv tz_{"TZ", "UTC0"};  // the host reads TZ when it starts
  TempDir drive;
  std::unique_ptr<DosHost> host_;
};

TEST_F(RealHostTest, ReaddirOrderIsKeptWithDotEntriesFirstBelowTheRoot) {
  mkdir(at("sub").c_str(), 0755);
  for (int i = 0; i < 40; ++i) {
    write_file(at("sub/f" + std::to_string(i * 7919 % 1000) + ".dat"), "");
    write_file(at("r" + std::to_string(i * 31 % 97)), "");
  }
  std::vector<std::string> sub_order = {".", ".."};
  for (const std::string& name : dos_order(at("sub"))) sub_order.push_back(name);
  start_host();

  EXPECT_THAT(search("C:\\*.*"), ElementsAreArray(dos_order(drive.path())));
  EXPECT_THAT(search("C:\\SUB\\*.*"), ElementsAreArray(sub_order));
  const std::vector<FindEntry> dots = search_entries("C:\\SUB\\*.*", kTreeSearchMask);
  ASSERT_GE(dots.size(), 2u);
  EXPECT_EQ(dots[0].attributes, ATTR_DIRECTORY);
  EXPECT_EQ(dots[1].attributes, ATTR_DIRECTORY);
}

TEST_F(RealHostTest, EntriesShowKindModeSizeAndTimeAndLinksAreNotFollowed) {
  struct Expected {
    std::uint8_t attributes;
    std::int64_t size;
  };
  write_file(at("plain.txt"), "hello");
  set_mtime(at("plain.txt"), 981173106);  // 2001-02-03 04:05:06 UTC
  write_file(at("locked.txt"), "");
  chmod(at("locked.txt").c_str(), 0444);
  write_file(at(".profile"), "abc");
  mkdir(at("dir").c_str(), 0755);
  mkdir(at(".git").c_str(), 0755);
  symlink("dir", at("link").c_str());
  symlink("/", at("far").c_str());
  mkfifo(at("pipe").c_str(), 0644);
  write_file(at("old.txt"), "");
  set_mtime(at("old.txt"), 0);
  const int big = open(at("big.dat").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(big, 5'368'709'120), 0);
  close(big);
  start_host();

  std::map<std::string, FindEntry> found;
  for (const FindEntry& entry : search_entries("C:\\*.*", kEveryEntry)) found[entry.name] = entry;
  const std::map<std::string, Expected> expected = {
      {"PLAIN.TXT", {0x20, 5}}, {"LOCKED.TXT", {0x21, 0}},
      {"PROFIL~1", {0x22, 3}},  {"DIR", {0x10, 0}},
      {"GIT~1", {0x12, 0}},     {"LINK", {0x04, 3}},
      {"FAR", {0x04, 1}},       {"PIPE", {0x04, 0}},
      {"OLD.TXT", {0x20, 0}},   {"BIG.DAT", {0x20, 5'368'709'120}},
  };
  ASSERT_EQ(found.size(), expected.size());
  for (const auto& [name, want] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(found.count(name), 1u);
    EXPECT_EQ(found[name].attributes, want.attributes);
    EXPECT_EQ(found[name].size, want.size);
  }
  EXPECT_EQ(found["PLAIN.TXT"].write_time, 0x20A3);
  EXPECT_EQ(found["PLAIN.TXT"].write_date, 0x2A43);
  EXPECT_EQ(found["OLD.TXT"].write_time, 0x0000);  // before 1980
  EXPECT_EQ(found["OLD.TXT"].write_date, 0x0021);

  EXPECT_THAT(search("C:\\*.*", kTreeSearchMask),
              UnorderedElementsAre("PLAIN.TXT", "LOCKED.TXT", "OLD.TXT", "BIG.DAT", "DIR"));
  EXPECT_THAT(search("C:\\*.*", kFileSearchMask), Not(Contains("DIR")));
  EXPECT_THAT(search("C:\\LINK\\*.*"), IsEmpty());
  EXPECT_THAT(search("C:\\FAR\\*.*"), IsEmpty());
  EXPECT_THAT(search("C:\\DIR\\*.*"), ElementsAre(".", ".."));
}

TEST_F(RealHostTest, PathsResolveCaseBlindThroughTheDosNames) {
  mkdir(at("My Documents").c_str(), 0755);
  mkdir(at("My Documents/Projects 2024").c_str(), 0755);
  write_file(at("My Documents/Projects 2024/notes.txt"), "");
  start_host();  // nothing read yet: the path is found by reading its parents

  EXPECT_THAT(search("c:\\mydocu~1\\projec~1\\*.*", kFileSearchMask), ElementsAre("NOTES.TXT"));
  EXPECT_THAT(search("C:\\MYDOCU~1\\PROJEC~1\\*.*", kFileSearchMask), ElementsAre("NOTES.TXT"));
  for (const char* pattern :
       {"C:\\My Documents\\*.*", "C:\\MYDOCU~1\\..\\*.*", "C:\\MYDOCU~1\\.\\*.*",
        "C:\\MYDOCU~1\\\\*.*", "C:\\PROJEC~1\\*.*", "D:\\*.*", "C:MYDOCU~1\\*.*",
        "C:\\MYDOCU~1\\PROJEC~1\\NOTES.TXT\\*.*"}) {
    SCOPED_TRACE(pattern);
    EXPECT_THAT(search(pattern), IsEmpty());
  }
}

TEST_F(RealHostTest, PathsLongerThanTheHostAcceptsInOneCallResolve) {
  constexpr std::size_t kLevels = 25;
  const std::string host_name = "deep level " + std::string(200, 'd');  // 8.3 name DEEPLE~1
  std::vector<int> fds = {open(drive.path().c_str(), O_RDONLY | O_DIRECTORY)};
  std::string dos_path = "C:";
  for (std::size_t level = 0; level < kLevels; ++level) {
    ASSERT_EQ(mkdirat(fds.back(), host_name.c_str(), 0755), 0);
    fds.push_back(openat(fds.back(), host_name.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(fds.back(), 0);
    dos_path += "\\DEEPLE~1";
  }
  close(openat(fds.back(), "bottom.txt", O_CREAT | O_WRONLY, 0644));
  start_host();

  EXPECT_THAT(search(dos_path + "\\*.*", kFileSearchMask), ElementsAre("BOTTOM.TXT"));

  // Too deep for removal by path names: removed from the bottom up.
  unlinkat(fds.back(), "bottom.txt", 0);
  for (std::size_t level = kLevels; level > 0; --level) {
    close(fds[level]);
    unlinkat(fds[level - 1], host_name.c_str(), AT_REMOVEDIR);
  }
  close(fds[0]);
}

// Drops this thread's power to read past permissions, as root has it,
// for as long as it lives.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, saved_, sizeof reduced);
    reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
    is_active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutPermissionOverride() {
    if (is_active_) syscall(SYS_capset, &header_, saved_);
  }
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

  bool is_active() const { return is_active_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool is_active_ = false;
};

TEST_F(RealHostTest, ADirectoryServedTwiceIsReadAfreshTheThirdTime) {
  mkdir(at("sub").c_str(), 0755);
  write_file(at("sub/first.txt"), "");
  start_host();

  EXPECT_THAT(search("C:\\SUB\\*.*", kTreeSearchMask), ElementsAre(".", "..", "FIRST.TXT"));
  write_file(at("sub/second.txt"), "");
  EXPECT_THAT(search("C:\\SUB\\*.*", kFileSearchMask), ElementsAre("FIRST.TXT"));
  write_file(at("sub/third.txt"), "");
  EXPECT_THAT(search("C:\\SUB\\*.*", kFileSearchMask),
              UnorderedElementsAre("FIRST.TXT", "SECOND.TXT", "THIRD.TXT"));
}

// Searches of one directory left open pile up only so far: one more finds
// nothing and says so, and once one has run out the next is served again.
TEST_F(RealHostTest, SearchesOfOneDirectoryLeftOpenAreServedUpToTheirBound) {
  mkdir(at("sub").c_str(), 0755);
  write_file(at("sub/first.txt"), "");
  start_host();
  std::vector<FindEntry> open(kMostOpenSearches);
  for (FindEntry& entry : open) ASSERT_EQ(find_first("C:\\SUB\\*.*", kTreeSearchMask, &entry), 0);
  FindEntry one_more{};
  ::testing::internal::CaptureStderr();
  EXPECT_NE(find_first("C:\\SUB\\*.*", kTreeSearchMask, &one_more), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KESTU: Error allocating memory\n");
  while (find_next(&open.back()) == 0) {
  }
  EXPECT_EQ(find_first("C:\\SUB\\*.*", kTreeSearchMask, &one_more), 0);
  EXPECT_STREQ(one_more.name, ".");
}

bool is_resident(const void* address) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address) / page * page;
  unsigned char residence = 0;
  return mincore(reinterpret_cast<void*>(start), page, &residence) == 0 && (residence & 1) != 0;
}

// A large listing stays whole through the tree search; its file search,
// the last it serves, gives back the pages it has gone past, and the
// entries ahead of it stay as they were.
TEST_F(RealHostTest, TheLastSearchOfALargeListingGivesBackWhatItHasPassed) {
  mkdir(at("big").c_str(), 0755);
  for (int i = 0; i < 6000; ++i) write_file(at("big/f" + std::to_string(i) + ".txt"), "");
  start_host();

  const DirListing* tree = host_->open_listing("C:\\BIG");
  ASSERT_NE(tree, nullptr);
  const std::size_t count = tree->entry_count;
  ASSERT_EQ(count, 6002u);
  const std::vector<ListedEntry> whole(tree->entries, tree->entries + count);
  std::set<std::string> names;  // read in many batches, each named right
  for (std::size_t i = 2; i < count; ++i) names.insert(whole[i].name);
  std::set<std::string> expected;
  for (int i = 0; i < 6000; ++i) expected.insert("F" + std::to_string(i) + ".TXT");
  EXPECT_EQ(names, expected);
  host_->pass_entries(tree, count);
  EXPECT_TRUE(is_resident(tree->entries + count / 2));
  host_->close_listing(tree);

  const DirListing* files = host_->open_listing("C:\\BIG");
  ASSERT_EQ(files, tree);
  host_->pass_entries(files, count - 1);
  EXPECT_FALSE(is_resident(files->entries + count / 2));
  EXPECT_EQ(std::memcmp(&files->entries[count - 1], &whole.back(), sizeof(ListedEntry)), 0);
  host_->close_listing(files);
}

TEST_F(RealHostTest, AnAliasThatNamesAnotherDirectoryAfterARereadLeadsThere) {
  mkdir(at("long name one").c_str(), 0755);
  write_file(at("long name one/one.txt"), "");
  start_host();
  EXPECT_THAT(search("C:\\LONGNA~1\\*.*", kFileSearchMask), ElementsAre("ONE.TXT"));

  rename(at("long name one").c_str(), at("short").c_str());
  mkdir(at("long name two").c_str(), 0755);
  write_file(at("long name two/two.txt"), "");
  EXPECT_THAT(search("C:\\*.*", kTreeSearchMask), UnorderedElementsAre("SHORT", "LONGNA~1"));
  EXPECT_THAT(search("C:\\LONGNA~1\\*.*", kFileSearchMask), ElementsAre("TWO.TXT"));
  EXPECT_THAT(search("C:\\SHORT\\*.*", kFileSearchMask), ElementsAre("ONE.TXT"));
}

int fail_for_gone(int dir_fd, const char* host_name, unsigned facts, struct statx* st) {
  if (std::strcmp(host_name, "gone.txt") == 0) {
    errno = ENOENT;
    return -1;
  }
  return program_host_calls.lstat_entry(dir_fd, host_name, facts, st);
}

int without_mount_id(int dir_fd, const char* host_name, unsigned facts, struct statx* st) {
  const int result = program_host_calls.lstat_entry(dir_fd, host_name, facts, st);
  st->stx_mask &= ~kMountIdFacts;
  return result;
}

TEST_F(RealHostTest, AnEntryThatVanishesBeforeItsLstatIsLeftOut) {
  write_file(at("kept.txt"), "");
  write_file(at("gone.txt"), "");
  start_host();
  host_calls.lstat_entry = fail_for_gone;
  const std::vector<std::string> names = search("C:\\*.*");
  EXPECT_THAT(names, ElementsAre("KEPT.TXT"));
}

TEST_F(RealHostTest, TimesAsFarAsTheHostHoldsAreClampedToTheDosRange) {
  write_file(at("future.txt"), "");
  write_file(at("past.txt"), "");
  // The filesystem may cut these to what it holds; either way they lie
  // beyond what DOS holds.
  set_mtime(at("future.txt"), std::numeric_limits<std::time_t>::max());
  set_mtime(at("past.txt"), std::numeric_limits<std::time_t>::min());
  start_host();
  std::map<std::string, FindEntry> found;
  for (const FindEntry& entry : search_entries("C:\\*.*", kFileSearchMask)) found[entry.name] = entry;
  EXPECT_EQ(found["FUTURE.TXT"].write_time, 0xBF7D);  // 23:59:58
  EXPECT_EQ(found["FUTURE.TXT"].write_date, 0xFF9F);  // 2107-12-31
  EXPECT_EQ(found["PAST.TXT"].write_time, 0x0000);
  EXPECT_EQ(found["PAST.TXT"].write_date, 0x0021);    // 1980-01-01
}

TEST_F(RealHostTest, EachHostShowsTimesInTheZoneItStartedUnder) {
  write_file(at("plain.txt"), "");
  set_mtime(at("plain.txt"), 981173106);  // 2001-02-03 04:05:06 UTC
  const struct {
    const char* zone;
    std::uint16_t write_time;
  } cases[] = {{"UTC0", 0x20A3}, {"EET-2", 0x30A3}, {"<-0330>3:30", 0x0463}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    start_host();
    const std::vector<FindEntry> entries = search_entries("C:\\*.*", kFileSearchMask);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].write_time, c.write_time);
  }
}

std::size_t allocations_seen = 0;
std::size_t refused_allocation = 0;  // counted from 1; 0 refuses none

// The host's memory, the refused one among it; the program's as ever.
void* refuse_one(void* block, std::size_t size, Heap heap) {
  if (heap == Heap::kHost && ++allocations_seen == refused_allocation) return nullptr;
  return program_base_calls.reallocate(block, size, heap);
}

// Runs search on a fresh host (start) with each host allocation refused in
// turn, from the first, until a run makes fewer than the one refused; check
// gets what each run found, what it wrote to standard error, and whether it
// was that last run. Returns the allocations the last run made.
template <typename Found>
std::size_t refuse_each_allocation(
    const std::function<void()>& start, const std::function<Found()>& search,
    const std::function<void(const Found&, const std::string&, bool)>& check) {
  for (refused_allocation = 1;; ++refused_allocation) {
    SCOPED_TRACE(refused_allocation);
    start();
    allocations_seen = 0;
    base_calls.reallocate = refuse_one;
    ::testing::internal::CaptureStderr();
    const Found found = search();
    const std::string err = ::testing::internal::GetCapturedStderr();
    base_calls.reallocate = program_base_calls.reallocate;
    const bool is_last = allocations_seen < refused_allocation;  // every one has had its turn
    check(found, err, is_last);
    if (is_last) break;
  }
  refused_allocation = 0;
  return allocations_seen;
}

// Each allocation a search makes is refused in turn: the search then finds
// nothing and says so, or (where the host can do without the memory) finds
// everything; the next search finds everything again.
TEST_F(RealHostTest, EveryRefusedAllocationOfASearchFindsNothingAndTheNextSearchRecovers) {
  mkdir(at("sub").c_str(), 0755);
  mkdir(at("sub/My Documents").c_str(), 0755);
  for (int i = 0; i < 20; ++i) write_file(at("sub/long file name " + std::to_string(i) + ".txt"), "");
  write_file(at("sub/My Documents/inner.txt"), "");
  start_host();
  const std::vector<std::string> whole = search("C:\\SUB\\*.*");
  ASSERT_EQ(whole.size(), 23u);

  const std::string message = "KESTU: Error allocating memory\n";
  const std::size_t allocations = refuse_each_allocation<std::vector<std::string>>(
      [this] { start_host(); }, [] { return search("C:\\SUB\\*.*"); },
      [&](const std::vector<std::string>& found, const std::string& err, bool is_last) {
        if (is_last) {
          EXPECT_EQ(found, whole);
          return;
        }
        if (found.empty()) {
          EXPECT_EQ(err, message);
        } else {
          EXPECT_EQ(found, whole);
          EXPECT_EQ(err, "");
        }
        EXPECT_EQ(search("C:\\SUB\\*.*"), whole);
        EXPECT_THAT(search("C:\\SUB\\MYDOCU~1\\*.*", kFileSearchMask),
                    ElementsAre("INNER.TXT"));
      });
  EXPECT_GT(allocations, 5u);
}

struct ChildRun {
  std::string text;      // what the child wrote to the descriptor it was given
  int exit_status = -1;  // -1 when it did not exit (or never ran)
};

// Runs child_main in a child process, so that what it changes (a resource
// limit, its mounts, its working directory) ends with it. child_main gets
// the descriptor to write its text to and returns the child's exit status.
ChildRun run_child(const std::function<int(int text_fd)>& child_main) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {"pipe failed"};
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return {"fork failed"};
  }
  if (child == 0) {
    close(pipe_fds[0]);
    _exit(child_main(pipe_fds[1]));
  }
  close(pipe_fds[1]);
  ChildRun run;
  char buffer[512];
  for (ssize_t got; (got = read_retrying(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    run.text.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

constexpr int kChildNotPrepared = 77;

// Runs body in a child process; before it, prepare may set the child up
// and returns false when it cannot. Gives back what body returns, or
// nothing when prepare failed.
std::optional<std::string> run_in_child(const std::function<bool()>& prepare,
                                        const std::function<std::string()>& body) {
  const ChildRun run = run_child([&](int text_fd) {
    if (!prepare()) return kChildNotPrepared;
    const std::string text = body();
    // Whole, however often a signal cuts the write short.
    return write_all(text_fd, text.data(), text.size()) ? 0 : 1;
  });
  if (run.exit_status == kChildNotPrepared) return std::nullopt;
  if (run.exit_status != 0) return "the child failed";
  return run.text;
}

// Runs body in a child process, so that what it changes (a resource limit)
// ends with it; gives back what body returns.
std::string in_child(const std::function<std::string()>& body) {
  return run_in_child([] { return true; }, body).value_or("the child failed");
}

// Every file below dos_dir, depth first, with searches nested as the survey
// nests them: one open on every level.
void collect_files_below(const std::string& dos_dir, std::vector<std::string>* files) {
  FindEntry entry{};
  for (int rc = find_first((dos_dir + "\\*.*").c_str(), kEveryEntry, &entry); rc == 0;
       rc = find_next(&entry)) {
    if (entry.name[0] == '.') continue;
    if ((entry.attributes & ATTR_DIRECTORY) != 0)
      collect_files_below(dos_dir + "\\" + entry.name, files);
    else
      files->push_back(dos_dir + "\\" + entry.name);
  }
}

TEST_F(RealHostTest, ADeepTreeIsSurveyedWhollyWithFewDescriptorsToHoldItsPath) {
  constexpr int kLevels = 60;
  std::string host_path = drive.path();
  std::string dos_path = "C:";
  std::vector<std::string> expected;
  for (int level = 0; level < kLevels; ++level) {
    // Siblings of the path's next step made before and after it, named anew
    // on every level: in the host's order some come after it, searched on
    // the way back up, when the descriptors above them have long been closed.
    const std::string level_text = std::to_string(level);
    for (const std::string& name : {"s" + level_text, "d" + level_text, "t" + level_text})
      ASSERT_EQ(mkdir((host_path + "/" + name).c_str(), 0755), 0);
    for (const std::string& sibling : {"S" + level_text, "T" + level_text}) {
      std::string host_sibling = sibling;
      host_sibling[0] = static_cast<char>(host_sibling[0] - 'A' + 'a');
      write_file(host_path + "/" + host_sibling + "/f.txt", "");
      expected.push_back(dos_path + "\\" + sibling + "\\F.TXT");
    }
    host_path += "/d" + level_text;
    dos_path += "\\D" + level_text;
  }
  const std::string observed = in_child([&] {
    const rlimit few{40, 40};  // the host holds at most half of them
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) return std::string("setrlimit failed");
    start_host();
    std::vector<std::string> files;
    collect_files_below("C:", &files);
    std::sort(files.begin(), files.end());
    return joined(files);
  });
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(observed, joined(expected));
}

// Runs body in a child process with a mount namespace of its own, so that
// its mounts vanish with it. Gives back what body returns, or nothing where
// the machine allows no mount namespace.
std::optional<std::string> in_own_mount_namespace(const std::function<std::string()>& body) {
  // Without root, its own user is mapped to root there, so the files it
  // makes stay its own.
  const std::string uid_map = "0 " + std::to_string(geteuid()) + " 1";
  const std::string gid_map = "0 " + std::to_string(getegid()) + " 1";
  return run_in_child(
      [&] { return enter_private_mount_namespace(uid_map.c_str(), gid_map.c_str()) == nullptr; },
      body);
}

int without_mount_id_below(int dir_fd, const char* host_name, unsigned facts, struct statx* st) {
  return std::strcmp(host_name, ".") == 0
             ? program_host_calls.lstat_entry(dir_fd, host_name, facts, st)
             : without_mount_id(dir_fd, host_name, facts, st);
}

TEST_F(RealHostTest, MountsBelowTheRootBelongToOtherDrives) {
  const std::string base = real_path_of(drive.path());
  const std::string root = base + "/root";
  for (const char* dir :
       {"/root", "/root/plain", "/root/plain/bound", "/root/other", "/root/sp ace", "/src"})
    mkdir((base + dir).c_str(), 0755);
  write_file(base + "/src/file.txt", "");

  const auto observed = in_own_mount_namespace([&]() -> std::string {
    const bool mounted = mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                         mount((base + "/src").c_str(), (root + "/plain/bound").c_str(), nullptr,
                               MS_BIND, nullptr) == 0 &&
                         mount((base + "/src").c_str(), (root + "/sp ace").c_str(), nullptr,
                               MS_BIND, nullptr) == 0 &&
                         mount("tmpfs", (root + "/other").c_str(), "tmpfs", 0, "size=1m") == 0 &&
                         mkdir((root + "/other/x").c_str(), 0755) == 0;
    if (!mounted) return std::string("mount failed: ") + std::strerror(errno);
    // One thread: the lstat hook is swapped between searches, which no
    // worker may be reading meanwhile.
    std::unique_ptr<DosHost> host = host_on(root, 1);
    install_dos_host(host.get());
    std::string text = "root: " + joined(search("C:\\*.*"));
    text += "; plain: " + joined(search("C:\\PLAIN\\*.*"));
    // A directory whose mount cannot be told is not the drive's.
    host_calls.lstat_entry = without_mount_id_below;
    host = host_on(root, 1);
    install_dos_host(host.get());
    text += "; entries without mount ids: " + joined(search("C:\\*.*"));
    host_calls.lstat_entry = program_host_calls.lstat_entry;
    install_dos_host(nullptr);
    return text;
  });
  if (!observed) GTEST_SKIP() << "this machine allows no mount namespace";
  EXPECT_EQ(*observed, "root: PLAIN; plain: .,..; entries without mount ids: ");
}

// What find_drive_root finds from host_dir, in a process with a mount
// namespace of its own, once prepare has run there (in host_dir): the
// root's path for messages and the names in the directory it found (and
// whether a mount covers the way up from it), or what it said as it ended
// the run, and its status.
std::string drive_found_from(const std::string& host_dir, const std::function<bool()>& prepare) {
  ChildRun run = run_child([&](int text_fd) {
    // What the run says as it ends goes where the text goes.
    dup2(text_fd, STDERR_FILENO);
    if (unshare(CLONE_NEWNS) != 0 || chdir(host_dir.c_str()) != 0 || !prepare()) return 2;
    const DriveRoot root = find_drive_root();
    if (fchdir(root.fd) != 0) return 3;
    std::vector<std::string> names = readdir_order(".");
    std::sort(names.begin(), names.end());
    const std::string text = (root.host_path.empty() ? "(no path)" : root.host_path) + ": " +
                             joined(names) + (root.is_covered ? " (covered)" : "");
    return write(STDERR_FILENO, text.data(), text.size()) < 0 ? 4 : 0;
  });
  if (run.exit_status != 0) run.text += " (status " + std::to_string(run.exit_status) + ")";
  return run.text;
}

// The drive is the mount that holds the working directory, found from it by
// descriptor whatever has happened to the paths above it.
TEST(FindDriveRootTest, TheMountOfTheWorkingDirectoryFromItsOwnDescriptor) {
  const TempDir dir;
  const std::string base = real_path_of(dir.path());
  const std::string root = base + "/root";
  for (const char* subdir : {"/root", "/root/plain", "/root/plain/deep", "/root/plain/removed",
                             "/root/other", "/root/bound", "/src"})
    mkdir((base + subdir).c_str(), 0755);
  write_file(base + "/src/file.txt", "");
  std::string long_path = "/root/plain/deep";
  for (int i = 0; i < 12; ++i) {
    long_path += "/a-directory-name-of-some-thirty-chars";
    mkdir((base + long_path).c_str(), 0755);
  }
  const auto always = [] { return true; };
  const auto mount_tmpfs = [](const std::string& host_path) {
    return mount("tmpfs", host_path.c_str(), "tmpfs", 0, "size=1m") == 0;
  };
  const auto no_mount_ids = [] {
    host_calls.lstat_entry = without_mount_id;
    return true;
  };
  const struct {
    const char* what;
    const char* from;  // below base
    std::function<bool()> prepare;
    const char* found;
  } cases[] = {
      {"below its root", "/root/plain/deep", always, "/root: bound,other,plain"},
      {"a mount of its own", "/root/other/x", always, "/root/other: x"},
      {"a bind mount", "/root/bound", always, "/root/bound: file.txt"},
      {"without /proc", "/root/plain/deep", [&] { return mount_tmpfs("/proc"); },
       "/root: bound,other,plain"},
      // ".." into a directory another mount covers leads into that mount:
      // as high as the drive can be reached, and known to be short of its root.
      {"under a mount laid over the drive", "/root/plain",
       [&] {
         return mount_tmpfs(root) && mkdir((root + "/plain").c_str(), 0755) == 0 &&
                mkdir((root + "/decoy").c_str(), 0755) == 0;
       },
       "/root/plain: deep,removed (covered)"},
      {"a path of some 480 bytes", long_path.c_str(), always,
       "/root: bound,other,plain"},
      {"the process's root, inside the mount", "/root/plain/deep",
       [] { return chroot("..") == 0; }, "/: deep,removed"},
      {"a removed working directory", "/root/plain/removed",
       [&] { return rmdir((root + "/plain/removed").c_str()) == 0; },
       "(no path): bound,other,plain"},
      {"no mount ids, the filesystem mounted once", "/root/other/x", no_mount_ids,
       "/root/other: x"},
      {"no mount ids, the filesystem mounted more than once", "/root/plain/deep", no_mount_ids,
       "KESTU: cannot tell the drive, on /root/plain/deep: the host gives no mount ids and its "
       "mount table shows the filesystem mounted more than once\n (status 1)"},
      {"no mount ids, no mount table", "/root/plain/deep",
       [&] {
         host_calls.mount_table_path = "/nonexistent/mountinfo";
         return no_mount_ids();
       },
       "KESTU: cannot tell the drive, on /root/plain/deep: the host gives no mount ids and its "
       "mount table cannot be read\n (status 1)"},
  };
  const auto observed = in_own_mount_namespace([&]() -> std::string {
    const bool mounted =
        mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        mount_tmpfs(root + "/other") && mkdir((root + "/other/x").c_str(), 0755) == 0 &&
        mount((base + "/src").c_str(), (root + "/bound").c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!mounted) return std::string("mount failed: ") + std::strerror(errno);
    std::string text;
    for (const auto& c : cases) {
      std::string found = drive_found_from(base + c.from, c.prepare);
      for (std::size_t at; (at = found.find(base)) != std::string::npos;)
        found.erase(at, base.size());
      text += std::string(c.what) + ": " + found + "\n";
    }
    return text;
  });
  if (!observed) GTEST_SKIP() << "this machine allows no mount namespace";
  std::string expected;
  for (const auto& c : cases) expected += std::string(c.what) + ": " + c.found + "\n";
  EXPECT_EQ(*observed, expected);
}

}  // namespace

namespace {

// A tree of some hundreds of directories of uneven depth and width, with
// long names (8.3 aliases), a hidden directory and a link among them.
void make_uneven_tree(const std::string& root, const std::string& outside) {
  std::vector<std::string> dirs = {root};
  for (std::size_t i = 0; dirs.size() < 400; ++i) {
    const std::string parent = dirs[(i * 7919) % dirs.size()];
    const std::string dir = parent + "/dir number " + std::to_string(i);
    if (mkdir(dir.c_str(), 0755) != 0) continue;
    dirs.push_back(dir);
    for (std::size_t f = 0; f < i % 9; ++f)
      write_file(dir + "/a long file name " + std::to_string(f) + ".text", std::string(f, 'x'));
  }
  mkdir((root + "/.hidden").c_str(), 0755);
  write_file(root + "/.hidden/inside.txt", "");
  symlink(outside.c_str(), (root + "/link out").c_str());
}

std::string entry_text(const std::string& dos_dir, const FindEntry& entry) {
  char text[96];
  std::snprintf(text, sizeof text, "%s|%02x %04x %04x %lld\n", entry.name, entry.attributes,
                entry.write_time, entry.write_date, static_cast<long long>(entry.size));
  return dos_dir + "\\" + text;
}

// What the survey sees, searched as the survey searches: the tree depth
// first with a search open on every level, then the files of every
// directory in the tree's order.
std::string survey_as_the_program_does() {
  std::vector<std::string> tree = {"C:"};
  std::string seen;
  const std::function<void(const std::string&)> scan = [&](const std::string& dos_dir) {
    FindEntry entry{};
    for (int rc = find_first((dos_dir + "\\*.*").c_str(), kTreeSearchMask, &entry); rc == 0;
         rc = find_next(&entry)) {
      seen += entry_text(dos_dir, entry);
      if ((entry.attributes & ATTR_DIRECTORY) == 0 || entry.name[0] == '.') continue;
      const std::string subdirectory = dos_dir + "\\" + entry.name;
      tree.push_back(subdirectory);
      scan(subdirectory);
    }
  };
  scan("C:");
  for (const std::string& dos_dir : tree) {
    FindEntry entry{};
    for (int rc = find_first((dos_dir + "\\*.*").c_str(), kFileSearchMask, &entry); rc == 0;
         rc = find_next(&entry))
      seen += entry_text(dos_dir, entry);
  }
  return seen;
}

// A single chain of directories, each with a few files besides the next:
// there is never more than one directory to read ahead.
void make_chain(const std::string& root) {
  std::string dir = root;
  for (int level = 0; level < 600; ++level) {
    for (int f = 0; f < 3; ++f) write_file(dir + "/file " + std::to_string(f) + ".txt", "");
    dir += "/level";
    mkdir(dir.c_str(), 0755);
  }
}

class ReadAheadTest : public RealHostTest {
 protected:
  void start_host_with(std::size_t worker_count, const std::string& root) {
    install_dos_host(nullptr);
    host_ = host_on(root, worker_count);
    install_dos_host(host_.get());
  }
  void start_host_with(std::size_t worker_count) { start_host_with(worker_count, drive.path()); }

  // Makes the uneven tree on the drive, its link leading to outside, and
  // returns what a survey with one worker sees of it.
  std::string survey_alone_of_uneven_tree() {
    make_uneven_tree(drive.path(), outside.path());
    start_host_with(1);
    return survey_as_the_program_does();
  }

  const TempDir outside;
};

TEST_F(ReadAheadTest, AnyNumberOfWorkersShowsTheSurveyTheSameDrive) {
  write_file(outside / "OUTSIDE.TXT", "");
  const std::string alone = survey_alone_of_uneven_tree();
  ASSERT_NE(alone.find("DIRNUM~1"), std::string::npos);
  EXPECT_EQ(alone.find("OUTSIDE"), std::string::npos);
  for (std::size_t workers : {2u, 8u}) {
    SCOPED_TRACE(workers);
    start_host_with(workers);
    EXPECT_EQ(survey_as_the_program_does(), alone);
    // And the same again from the same host: the third search of each
    // directory reads it afresh.
    EXPECT_EQ(survey_as_the_program_does(), alone);
  }
}

// A survey whose own reads take their time, each lstat of this thread a
// moment: workers have time to read ahead of it.
pid_t slow_thread = 0;
int lstat_slow_on_one_thread(int dir_fd, const char* host_name, unsigned facts, struct statx* st) {
  if (gettid() == slow_thread) usleep(200);
  return program_host_calls.lstat_entry(dir_fd, host_name, facts, st);
}

// The read-ahead reads ahead: most directories reach the survey read
// already, each read once, and the drive looks the same.
TEST_F(ReadAheadTest, WorkersReadMostDirectoriesAheadOfASlowSurvey) {
  const std::string alone = survey_alone_of_uneven_tree();
  const DirectoryReads one_thread = directory_reads(host_.get());
  ASSERT_GT(one_thread.by_survey, 300u);
  EXPECT_EQ(one_thread.ahead, 0u);
  slow_thread = gettid();
  host_calls.lstat_entry = lstat_slow_on_one_thread;
  start_host_with(4);
  EXPECT_EQ(survey_as_the_program_does(), alone);
  const DirectoryReads reads = directory_reads(host_.get());
  EXPECT_EQ(reads.by_survey + reads.ahead, one_thread.by_survey);
  EXPECT_GT(reads.ahead, reads.by_survey);
}

// The threads of this process besides the calling one that take any of
// the signals the program handles, each with the first such signal.
std::vector<std::string> threads_taking_handled_signals() {
  std::vector<std::string> taking;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == std::to_string(gettid())) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line) && !line.starts_with("SigBlk:")) {}
    const unsigned long long blocked = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    for (int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGCONT, SIGTSTP}) {
      if ((blocked & (1ull << (signal_number - 1))) != 0) continue;
      taking.push_back("thread " + task.path().filename().string() + " takes signal " +
                       std::to_string(signal_number));
      break;
    }
  }
  return taking;
}

std::size_t threads_of_this_process() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// The handlers of Ctrl-C, Ctrl-Z and the rest put right the terminal and
// the question, which are the main thread's: the workers leave every signal
// they take to it.
TEST_F(ReadAheadTest, WorkersLeaveTheHandledSignalsToTheMainThread) {
  make_uneven_tree(drive.path(), outside.path());
  start_host_with(4);
  FindEntry entry{};
  ASSERT_EQ(find_first("C:\\*.*", kTreeSearchMask, &entry), 0);  // the workers start here
  EXPECT_THAT(threads_taking_handled_signals(), IsEmpty());
  EXPECT_GE(threads_of_this_process(), 4u);
}

// A disk that waits: every lstat has a block read from it for its thread,
// and takes a moment, so that every reader is busy while there is work.
thread_local long blocks_read_here = 0;
long blocks_read_so_far() { return blocks_read_here; }
long no_blocks_read() { return 0; }
int lstat_waiting_on_the_disk(int dir_fd, const char* host_name, unsigned facts, struct statx* st) {
  ++blocks_read_here;
  usleep(100);
  return program_host_calls.lstat_entry(dir_fd, host_name, facts, st);
}

// Keeps the calling thread, which makes the host, to one processor: the
// survey then starts alone, and every reader there is was added.
bool on_one_processor() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return false;
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &cpus)) ++cpu;
  CPU_ZERO(&cpus);
  CPU_SET(cpu, &cpus);
  return sched_setaffinity(0, sizeof cpus, &cpus) == 0;
}

// The readers the default starts with grow while reads wait on the disk,
// up to their bound, and only while none of them sits idle; they stay as
// they started where reads never wait, and KESTU_WORKERS fixes them
// whatever the disk. The drive looks the same.
TEST_F(ReadAheadTest, ReadersGrowWhileReadsWaitOnTheDiskAndOnlyThen) {
  const std::string alone = survey_alone_of_uneven_tree();
  const TempDir chain;
  make_chain(chain.path());
  start_host_with(1, chain.path());
  const std::string chain_alone = survey_as_the_program_does();
  cpu_set_t cpus;
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&cpus)), 64);
  const std::size_t most = std::max(first, kMostWorkersByDefault);
  host_calls.lstat_entry = lstat_waiting_on_the_disk;
  struct Case {
    const char* workers;  // KESTU_WORKERS
    long (*blocks_read)();
    bool is_chain_on_one_processor;  // else the uneven tree, on every processor there is
    std::size_t least_threads, most_threads;
  } cases[] = {
      {nullptr, blocks_read_so_far, false, std::min(first + 1, most), most},
      {nullptr, no_blocks_read, false, first, first},
      {"3", blocks_read_so_far, false, 3, 3},
      // The survey starts alone, and a reader is added; but a chain keeps
      // one busy at a time, with no work waiting for another: no more is
      // added, however long the chain.
      {nullptr, blocks_read_so_far, true, 2, 2},
  };
  // A thread the runtime starts with the first one of the process (a
  // sanitizer's) is there before the threads are counted.
  std::thread([] {}).join();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workers != nullptr ? c.workers : "default");
    const ScopedEnv workers("KESTU_WORKERS",
                            c.workers != nullptr ? std::optional<std::string>(c.workers)
                                                 : std::nullopt);
    host_calls.blocks_read_for_thread = c.blocks_read;
    install_dos_host(nullptr);
    host_.reset();
    const std::size_t threads_before = threads_of_this_process();
    if (c.is_chain_on_one_processor) {
      ASSERT_TRUE(on_one_processor());
      start_host_with(0, chain.path());
      EXPECT_EQ(survey_as_the_program_does(), chain_alone);
      ASSERT_EQ(sched_setaffinity(0, sizeof cpus, &cpus), 0);
    } else {
      start_host_with(0);
      EXPECT_EQ(survey_as_the_program_does(), alone);
    }
    const std::size_t readers = threads_of_this_process() - threads_before + 1;
    EXPECT_GE(readers, c.least_threads);
    EXPECT_LE(readers, c.most_threads);
  }
}

// What a survey on one processor over a disk that waits tells of its
// readers: whether they grew, whether any takes a handled signal, and
// whatever it wrote to standard error.
std::string readers_of_a_survey(const std::string& alone, std::size_t threads_before) {
  ::testing::internal::CaptureStderr();
  std::string seen = survey_as_the_program_does() == alone ? "" : "the drive seen differs; ";
  seen += threads_of_this_process() > threads_before ? "grew" : "alone";
  for (const std::string& taking : threads_taking_handled_signals()) seen += "; " + taking;
  return seen + ::testing::internal::GetCapturedStderr();
}

// Readers added while reads wait start as the first ones do, leaving the
// handled signals to the main thread. None starts under a limit on memory,
// and none is added once the read-ahead has given back all it holds, though
// every read waits on the disk.
TEST_F(ReadAheadTest, ReadersAreAddedAsTheFirstOnesStartAndOnlyWhileTheReadAheadRuns) {
  const std::string alone = survey_alone_of_uneven_tree();
  host_calls.lstat_entry = lstat_waiting_on_the_disk;
  host_calls.blocks_read_for_thread = blocks_read_so_far;
  const ScopedEnv workers("KESTU_WORKERS", std::nullopt);
  std::thread([] {}).join();  // a sanitizer's own thread, there before the count
  const auto survey_with = [&](bool is_memory_limited, bool is_given_back) {
    return in_child([&] {
      if (!on_one_processor()) return std::string("sched_setaffinity failed");
      // A limit no run reaches: that there is one is what counts.
      const rlimit finite{rlim_t{1} << 62, RLIM_INFINITY};
      if (is_memory_limited && setrlimit(RLIMIT_DATA, &finite) != 0)
        return std::string("setrlimit failed");
      const std::size_t threads_before = threads_of_this_process();
      start_host_with(0);
      std::string seen = readers_of_a_survey(alone, threads_before);
      if (is_given_back) {
        seen += host_->give_back_memory() ? ", given back: " : ", nothing to give back: ";
        seen += readers_of_a_survey(alone, threads_before);
      }
      install_dos_host(nullptr);
      return seen;
    });
  };
  EXPECT_EQ(survey_with(false, false), "grew");
  EXPECT_EQ(survey_with(true, false), "alone");
  EXPECT_EQ(survey_with(false, true), "grew, given back: alone");
}

// A user id that no process runs as now: a limit on a user's threads
// counts them across the machine. Each run looks from a point of its own,
// so that runs at the same time seldom take the same id.
uid_t unused_user_id() {
  std::set<uid_t> used;
  std::error_code error;
  for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    std::ifstream status(process->path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("Uid:")) continue;
      std::istringstream ids(line.substr(4));
      for (uid_t id; ids >> id;) used.insert(id);
    }
  }
  // Above the ids of users and of services started with ids of their own.
  uid_t id = 200000 + static_cast<uid_t>(getpid()) % 100000;
  while (used.contains(id)) ++id;
  return id;
}

// A reader that cannot be made ends the growth without a word: those made
// read on, and the drive looks the same. The threads of the user the
// survey runs as are limited to one more than it has.
TEST_F(ReadAheadTest, AReaderThatCannotBeMadeEndsTheGrowthQuietly) {
  const std::string alone = survey_alone_of_uneven_tree();
  host_calls.lstat_entry = lstat_waiting_on_the_disk;
  host_calls.blocks_read_for_thread = blocks_read_so_far;
  const ScopedEnv workers("KESTU_WORKERS", std::nullopt);
  ASSERT_EQ(chmod(drive.path().c_str(), 0755), 0);  // for the user below
  std::thread([] {}).join();  // a sanitizer's own thread, there before the count
  const uid_t unused_id = unused_user_id();  // whose threads are the survey's alone
  std::size_t threads_before = 0;
  const std::optional<std::string> seen = run_in_child(
      [&] {
        threads_before = threads_of_this_process();
        const rlimit one_more{threads_before + 1, threads_before + 1};
        return on_one_processor() && setresgid(unused_id, unused_id, unused_id) == 0 &&
               setresuid(unused_id, unused_id, unused_id) == 0 &&
               setrlimit(RLIMIT_NPROC, &one_more) == 0;
      },
      [&] {
        start_host_with(0);
        ::testing::internal::CaptureStderr();
        std::string text = survey_as_the_program_does() == alone ? "" : "the drive seen differs; ";
        text += "readers " + std::to_string(threads_of_this_process() - threads_before + 1);
        text += ::testing::internal::GetCapturedStderr();
        install_dos_host(nullptr);
        return text;
      });
  if (!seen) GTEST_SKIP() << "this process cannot run as a user of its own with few threads";
  EXPECT_EQ(*seen, "readers 2");
}

std::atomic<int> pages_refused{0};
void* refuse_pages(std::size_t) {
  ++pages_refused;
  return nullptr;
}

// Workers that cannot keep what they read leave it to the survey, which
// reads it itself: the same drive, and nothing to say about it.
TEST_F(ReadAheadTest, WorkersRefusedTheirSlabsLeaveTheReadsToTheSurvey) {
  const std::string alone = survey_alone_of_uneven_tree();
  host_calls.map_pages = refuse_pages;
  start_host_with(4);
  ::testing::internal::CaptureStderr();
  const std::string seen = survey_as_the_program_does();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(seen, alone);
  EXPECT_GT(pages_refused, 0);  // the workers did read, and were refused
}

// With fewer descriptors free than the host counts on (the process holds
// others it knows nothing of), the workers use up what the survey needs: it
// then stops them and reads alone, and sees the drive as one worker does,
// with nothing to say.
TEST_F(ReadAheadTest, WorkersShortOfDescriptorsLeaveTheSurveyTheSameDrive) {
  const std::string alone = survey_alone_of_uneven_tree();
  const std::string seen = in_child([&] {
    const rlimit few{40, 40};
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) return std::string("setrlimit failed");
    for (int held = 0; held < 27; ++held) open("/dev/null", O_RDONLY);
    std::string surveys;
    for (int round = 0; round < 4; ++round) {
      start_host_with(16);
      ::testing::internal::CaptureStderr();
      surveys += survey_as_the_program_does();
      surveys += ::testing::internal::GetCapturedStderr();
    }
    return surveys;
  });
  EXPECT_TRUE(seen == alone + alone + alone + alone) << "the drives seen differ";
}

// It finds nothing, as DOS would show an empty directory, and is named once
// with the reason, however often it is searched and whoever tried it first;
// its name cannot make a terminal do something. The run is then no success.
TEST_F(ReadAheadTest, AnUnreadableDirectoryFindsNothingAndIsReportedOnce) {
  const std::string locked = "locked\x1b]0;title\x07";
  mkdir(at(locked).c_str(), 0755);
  write_file(at(locked + "/inside.txt"), "");
  for (int i = 0; i < 20; ++i) {  // work for the workers beside it
    mkdir(at("open " + std::to_string(i)).c_str(), 0755);
    write_file(at("open " + std::to_string(i) + "/f.txt"), "");
  }
  chmod(at(locked).c_str(), 0);
  const WithoutPermissionOverride guard;
  DIR* probe = opendir(at(locked).c_str());
  if (probe != nullptr) {
    closedir(probe);
    chmod(at(locked).c_str(), 0755);
    GTEST_SKIP() << "this process reads a directory of mode 000 (root whose permission override "
                    "cannot be dropped)";
  }
  const std::string message = "KESTU: cannot read directory " + real_path_of(drive.path()) +
                              "/locked\u2190]0;title\u2022: Permission denied\n";
  for (std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    start_host_with(workers);
    is_error_reported = false;
    ::testing::internal::CaptureStderr();
    const std::string seen = survey_as_the_program_does();
    EXPECT_THAT(search("C:\\LOCKED~1\\*.*"), IsEmpty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message);
    // Listed, a read-only directory, as its parent's read showed it.
    EXPECT_NE(seen.find("C:\\LOCKED~1|11 "), std::string::npos) << seen;
    EXPECT_EQ(seen.find("INSIDE"), std::string::npos) << seen;
    EXPECT_TRUE(is_error_reported);
  }
  chmod(at(locked).c_str(), 0755);
}

// Directories removed, made again and swapped for links while eight workers
// read ahead: whatever the survey then sees is sound, never from outside.
TEST_F(ReadAheadTest, ATreeChangingUnderTheWorkersStaysSound) {
  write_file(outside / "OUTSIDE.TXT", "");
  mkdir((outside / "sub").c_str(), 0755);
  write_file(outside / "sub/OUTSIDE.TXT", "");
  make_uneven_tree(drive.path(), outside.path());
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int round = 0; !stop; ++round) {
      const std::string dir = drive / ("dir number " + std::to_string(round % 50));
      const std::string away = drive / "away";
      if (rename(dir.c_str(), away.c_str()) == 0) {
        symlink(outside.path().c_str(), dir.c_str());
        usleep(100);
        unlink(dir.c_str());
        rename(away.c_str(), dir.c_str());
      }
      const std::string made = drive / ("made " + std::to_string(round % 7));
      if (mkdir(made.c_str(), 0755) == 0) write_file(made + "/m.txt", "");
      unlink((made + "/m.txt").c_str());
      rmdir(made.c_str());
    }
  });
  for (int run = 0; run < 6; ++run) {
    start_host_with(8);
    const std::string seen = survey_as_the_program_does();
    EXPECT_EQ(seen.find("OUTSIDE"), std::string::npos) << "listed from outside the drive";
  }
  stop = true;
  changer.join();
}

// A directory large enough that its lookups are shared: thousands of long
// names (numbered 8.3 aliases), a few subdirectories with a file each, and a
// tenth of the names vanishing before their lstat.
void make_large_directory(const std::string& dir) {
  mkdir(dir.c_str(), 0755);
  // More names than the first batch of dirents holds, and the rest more
  // than a batch must hold to be shared.
  for (int i = 0; i < 6000; ++i) {
    const std::string name =
        dir + (i % 10 == 3 ? "/gone " : "/a long file name ") + std::to_string(i) + ".text";
    if (i % 500 == 7) {
      mkdir(name.c_str(), 0755);
      write_file(name + "/INNER.TXT", "inner");
    } else {
      write_file(name, std::string(static_cast<std::size_t>(i % 5), 'x'));
    }
  }
}

int lstat_unless_gone(int dir_fd, const char* host_name, unsigned facts, struct statx* st) {
  if (std::strncmp(host_name, "gone", 4) == 0) {
    errno = ENOENT;
    return -1;
  }
  return program_host_calls.lstat_entry(dir_fd, host_name, facts, st);
}

class ReadAheadLargeDirectoryTest : public ReadAheadTest {
 protected:
  void SetUp() override {
    ReadAheadTest::SetUp();
    make_large_directory(drive / "large");
    host_calls.lstat_entry = lstat_unless_gone;
  }
};

// A helper that takes every lookup on a thread of its own, with a clock of
// its own, before the reader gets to any.
class HelperTakingAll final : public LookupHelpers {
 public:
  void offer(SharedLookups* lookups) override {
    ++offers;
    std::thread([this, lookups] { take_shared_lookups(lookups, &clock_); }).join();
  }
  void withdraw(SharedLookups*) override {}
  int offers = 0;

 private:
  LocalClock clock_;
};

TEST_F(ReadAheadLargeDirectoryTest, LookupsTakenByAnotherThreadGiveTheSameRead) {
  const int fd = open((drive / "large").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DriveIdentity identity{};
  ASSERT_TRUE(identify_drive(fd, &identity));
  const HostDirectoryRules rules{identity, true, 0x1234, 0x5678};
  LocalClock clock;
  HostDirectoryReader reader(&clock);
  HostDirectory alone;
  ASSERT_EQ(read_host_directory(fd, rules, &reader, &alone), ReadOutcome::kRead);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  HelperTakingAll helper;
  HostDirectoryReader shared_reader(&clock, &helper);
  HostDirectory shared;
  ASSERT_EQ(read_host_directory(fd, rules, &shared_reader, &shared), ReadOutcome::kRead);
  close(fd);
  EXPECT_EQ(helper.offers, 1);
  ASSERT_EQ(alone.entries.size(), 2u + 5400u);  // "." and "..", and every name not gone
  ASSERT_EQ(shared.entries.size(), alone.entries.size());
  EXPECT_EQ(std::memcmp(shared.entries.data(), alone.entries.data(),
                        alone.entries.size() * sizeof(ListedEntry)),
            0);
  ASSERT_EQ(shared.subdirectories.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(shared.subdirectories[i].index, alone.subdirectories[i].index);
    EXPECT_NE(alone.entries[alone.subdirectories[i].index].attributes & ATTR_DIRECTORY, 0);
  }
  EXPECT_EQ(std::string(shared.subdirectory_names.data(), shared.subdirectory_names.size()),
            std::string(alone.subdirectory_names.data(), alone.subdirectory_names.size()));
}

// The workers and the survey share its lookups as they come: the drive
// still looks as one thread reads it.
TEST_F(ReadAheadLargeDirectoryTest, SharedByTheWorkersItListsAsOneThreadReadsIt) {
  start_host_with(1);
  const std::string alone = survey_as_the_program_does();
  EXPECT_EQ(alone.find("GONE"), std::string::npos);
  std::size_t inner_files = 0;
  for (std::size_t at = alone.find("\\INNER.TXT|"); at != std::string::npos;
       at = alone.find("\\INNER.TXT|", at + 1))
    ++inner_files;
  EXPECT_EQ(inner_files, 2u * 12u);  // each subdirectory found, its file in both searches
  for (std::size_t workers : {2u, 8u}) {
    SCOPED_TRACE(workers);
    start_host_with(workers);
    EXPECT_EQ(survey_as_the_program_does(), alone);
  }
}

std::string listing_text(const std::string& dos_dir) {
  std::string text;
  for (const FindEntry& entry : search_entries(dos_dir + "\\*.*", kEveryEntry))
    text += entry_text(dos_dir, entry);
  return text;
}

// An empty directory's "." and ".." are made again for each search, from
// its own time: the second search must still see what the first saw, when
// the directory was filled or emptied meanwhile, or its time changed and its
// parent was read afresh; the third sees the change.
TEST_F(ReadAheadTest, TheSecondSearchSeesWhatTheFirstSawOfAnEmptyDirectory) {
  struct Case {
    const char* what;
    bool starts_empty;
    std::function<void(const std::string& host_dir)> change;
    bool rereads_parent;
  };
  const Case cases[] = {
      {"filled", true, [](const std::string& dir) { write_file(dir + "/new.txt", "x"); }, false},
      {"emptied", false, [](const std::string& dir) { unlink((dir + "/old.txt").c_str()); }, false},
      {"touched, parent reread", true,
       [](const std::string& dir) { set_mtime(dir, 981173106); }, true},
  };
  for (std::size_t workers : {1u, 4u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + c.what);
      const std::string dir = at(std::string("dir ") + c.what);
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      if (!c.starts_empty) write_file(dir + "/old.txt", "");
      set_mtime(dir, 315532800 + 86400 * 365);  // 1981-01-01
      start_host_with(workers);
      const std::vector<FindEntry> root = search_entries("C:\\*.*", kTreeSearchMask);
      ASSERT_EQ(root.size(), 1u);
      const std::string dos_dir = std::string("C:\\") + root[0].name;
      const std::string first = listing_text(dos_dir);
      c.change(dir);
      FindEntry now = root[0];
      if (c.rereads_parent) {
        search_entries("C:\\*.*", kTreeSearchMask);      // its second search
        now = search_entries("C:\\*.*", kTreeSearchMask)[0];  // and a fresh read
        ASSERT_NE(now.write_date, root[0].write_date);
      }
      EXPECT_EQ(listing_text(dos_dir), first);
      const std::string third = listing_text(dos_dir);
      EXPECT_NE(third, first);
      if (c.rereads_parent) {
        std::string dots;
        for (const char* name : {".", ".."}) {
          std::strcpy(now.name, name);
          dots += entry_text(dos_dir, now);
        }
        EXPECT_EQ(third, dots);
      }
      install_dos_host(nullptr);
      host_.reset();
      std::filesystem::remove_all(dir);
    }
  }
}

// A directory of directories only is made again from the nodes of its
// children: when they change, and it is read afresh for a path it does not
// hold while its second search is still to come, that search must still see
// their times, attributes and names as the first saw them.
TEST_F(ReadAheadTest, TheSecondSearchSeesWhatTheFirstSawOfADirectoryOfDirectories) {
  for (std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const std::string parent = at("parent");
    for (const char* dir : {"", "/one", "/.dot", "/locked"})
      ASSERT_EQ(mkdir((parent + dir).c_str(), 0755), 0);
    chmod((parent + "/locked").c_str(), 0555);
    start_host_with(workers);
    const std::string first = listing_text("C:\\PARENT");
    ASSERT_NE(first.find("LOCKED|11"), std::string::npos);  // read-only and a directory
    set_mtime(parent + "/one", 981173106);
    chmod((parent + "/locked").c_str(), 0755);
    rename((parent + "/.dot").c_str(), (parent + "/.moved").c_str());
    ASSERT_EQ(mkdir((parent + "/new").c_str(), 0755), 0);
    EXPECT_THAT(search("C:\\PARENT\\NEW\\*.*"), ElementsAre(".", ".."));  // reads it afresh
    EXPECT_EQ(listing_text("C:\\PARENT"), first);
    const std::string third = listing_text("C:\\PARENT");
    EXPECT_NE(third.find("NEW|"), std::string::npos);
    EXPECT_EQ(third.find("LOCKED|11"), std::string::npos);
    install_dos_host(nullptr);
    host_.reset();
    std::filesystem::remove_all(parent);
  }
}

// A directory of directories read afresh lists them as the host has them,
// the ones it knew and the new ones among them, in both searches it serves.
TEST_F(RealHostTest, ADirectoryOfDirectoriesReadAfreshKeepsTheOrderOfKnownAndNewOnes) {
  const std::string parent = at("parent");
  ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
  for (char name = 'a'; name <= 'h'; ++name)
    ASSERT_EQ(mkdir((parent + "/" + name).c_str(), 0755), 0);
  start_host();
  for (int served = 0; served < 2; ++served) search("C:\\PARENT\\*.*");
  // A new one may take the place of one gone, before known ones.
  ASSERT_EQ(rmdir((parent + "/c").c_str()), 0);
  for (const char* name : {"new1", "new2", "new3", "new4"})
    ASSERT_EQ(mkdir((parent + "/" + name).c_str(), 0755), 0);
  std::vector<std::string> expected = {".", ".."};
  for (const std::string& name : dos_order(parent)) expected.push_back(name);
  for (int served = 0; served < 2; ++served) EXPECT_EQ(search("C:\\PARENT\\*.*"), expected);
}

// The listings made of nodes need memory when they are searched, and their
// read order when they are kept: with any one allocation refused a search
// finds all it should or nothing, and says so; then the host recovers.
TEST_F(RealHostTest, EveryRefusedAllocationForAListingMadeOfNodesFindsAllOrNothing) {
  for (const char* dir : {"dirs", "dirs/a", "dirs/b"}) ASSERT_EQ(mkdir(at(dir).c_str(), 0755), 0);
  // Twice each, as a survey reads them, then once afresh.
  const std::vector<std::string> dos_dirs = {"C:", "C:\\DIRS", "C:\\DIRS\\A", "C:\\DIRS\\A",
                                             "C:\\DIRS", "C:", "C:\\DIRS"};
  const auto search_all = [&] {
    std::vector<std::string> seen;
    for (const std::string& dos_dir : dos_dirs) seen.push_back(listing_text(dos_dir));
    return seen;
  };
  start_host();
  const std::vector<std::string> whole = search_all();
  ASSERT_NE(whole[2].find(".."), std::string::npos);
  const std::string message = "KESTU: Error allocating memory\n";
  refuse_each_allocation<std::vector<std::string>>(
      [this] { start_host(); }, search_all,
      [&](const std::vector<std::string>& seen, const std::string& err, bool is_last) {
        if (is_last) {
          EXPECT_EQ(seen, whole);
          return;
        }
        std::string messages;
        for (std::size_t i = 0; i < seen.size(); ++i) {
          if (seen[i].empty())
            messages += message;
          else
            EXPECT_EQ(seen[i], whole[i]) << dos_dirs[i];
        }
        EXPECT_EQ(err, messages);
        EXPECT_EQ(search_all(), whole);
      });
}

}  // namespace
