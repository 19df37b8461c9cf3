// Tests of tree collection over a fake drive: depth-first order with
// depths, what is not surveyed, refusals of memory, and a very deep chain.
#include "survey/collect_tree.h"

#include <pthread.h>

#include <cstring>

#include "survey/collect_files.h"
#include "survey_fixture.h"

namespace {

using ::testing::ElementsAre;

// Builds small drives in the fixture's host, runs collect_tree on them and compares the list, the
// directories opened or the text on standard error. The list is global, reached through
// dir_list_head and dir_cursor, so a test that collects more than once must mind what the round
// before left there. The deep-chain test installs a host of its own, runs the tree and file passes
// on a thread with a small stack, and checks their results once that thread is joined.
class CollectTreeTest : public SurveyTest {};

TEST_F(CollectTreeTest, RootWithoutDirectoriesGivesRootAndSpare) {
  host.add_file("C:\\COMMAND.COM", 100);
  collect_tree("C:", "C:\\*.*");
  EXPECT_THAT(dir_list(), ElementsAre("ROOT(0)", ""));
  // The records are packed, so next may lie off its alignment, while EXPECT_EQ takes references;
  // hence value_of.
  EXPECT_EQ(dir_cursor, value_of(dir_list_head->next));
}

TEST_F(CollectTreeTest, DepthFirstPreOrderWithDepths) {
  for (const char* dir : {"C:\\A", "C:\\A\\B", "C:\\A\\B\\C", "C:\\A\\B\\D", "C:\\A\\E", "C:\\F"})
    host.add_dir(dir);
  host.add_file("C:\\A\\B\\FILE.TXT", 5);  // files are no directories
  collect_tree("C:", "C:\\*.*");
  EXPECT_THAT(dir_list(),
              ElementsAre("ROOT(0)", "A(1)", "B(2)", "C(3)", "D(3)", "E(2)", "F(1)", ""));
  EXPECT_EQ(dir_cursor->entry.name[0], '\0');
  EXPECT_EQ(value_of(dir_cursor->next), nullptr);
}

// After B's subtree the walk's path must be cut back to C:\A before \C is added; one left at
// C:\A\B would open the wrong directory.
TEST_F(CollectTreeTest, LaterSiblingsAreSearchedBelowTheirParent) {
  for (const char* dir : {"C:\\A", "C:\\A\\B", "C:\\A\\B\\X", "C:\\A\\C", "C:\\A\\C\\Y"})
    host.add_dir(dir);
  collect_tree("C:", "C:\\*.*");
  EXPECT_THAT(host.listings_opened,
              ElementsAre("C:", "C:\\A", "C:\\A\\B", "C:\\A\\B\\X", "C:\\A\\C", "C:\\A\\C\\Y"));
  EXPECT_THAT(dir_list(), ElementsAre("ROOT(0)", "A(1)", "B(2)", "X(3)", "C(2)", "Y(3)", ""));
}

// is_surveyed_dir tests just the directory bit and the leading dot, so SECRET and SYS must already
// be held back by the search and its mask. INNER is not hidden itself, but a directory left out is
// never searched.
TEST_F(CollectTreeTest, HiddenAndDotDirectoriesAreNotSurveyed) {
  host.add_dir("C:\\SECRET", ATTR_DIRECTORY | ATTR_HIDDEN);
  host.add_dir("C:\\SECRET\\INNER");
  host.add_dir("C:\\.GIT");
  host.add_dir("C:\\.GIT\\OBJECTS");
  host.add_dir("C:\\SYS", ATTR_DIRECTORY | ATTR_SYSTEM);
  host.add_dir("C:\\DOS");
  collect_tree("C:", "C:\\*.*");
  EXPECT_THAT(dir_list(), ElementsAre("ROOT(0)", "DOS(1)", ""));
  EXPECT_THAT(host.listings_opened, ElementsAre("C:", "C:\\DOS"));
}

TEST_F(CollectTreeTest, RefusedRootRecordLeavesNoList) {
  host.add_dir("C:\\DOS");
  for (int refused : {1, 2}) {
    SCOPED_TRACE(refused);
    // collect_tree sets the head only after both allocations succeed, so the check below means
    // something only if the head starts out null.
    dir_list_head = nullptr;
    refuse_allocation(refused);
    ::testing::internal::CaptureStderr();
    collect_tree("C:", "C:\\*.*");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KESTU:  Error allocating first entry\n");
    EXPECT_EQ(dir_list_head, nullptr);
  }
}

TEST_F(CollectTreeTest, RefusedSpareLeavesOutThatSubtreeOnly) {
  host.add_dir("C:\\A");
  host.add_dir("C:\\A\\B");
  host.add_dir("C:\\F");
  refuse_allocation(3);  // root, its spare, then the spare after A
  ::testing::internal::CaptureStderr();
  collect_tree("C:", "C:\\*.*");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KESTU:  Error allocating first entry\n");
  // F fills the same record that A was wiped from, so no empty record is left in mid-list.
  EXPECT_THAT(dir_list(), ElementsAre("ROOT(0)", "F(1)", ""));
}

TEST_F(CollectTreeTest, PathThatCannotBeHeldLeavesOutThatSubtreeOnly) {
  // C:\A\E\*.* fits the first block of a path, C:\A\BBBBBBBB\*.* does not.
  for (const char* dir : {"C:\\A", "C:\\A\\BBBBBBBB", "C:\\A\\BBBBBBBB\\C", "C:\\A\\E", "C:\\F"})
    host.add_dir(dir);
  struct Case {
    ArrayMemory memory;
    std::vector<std::string> searched;
    std::vector<std::string> list;
    std::string messages;
  };
  const std::string message = "KESTU:  Error allocating first entry\n";
  // The first block holds 16 characters: C:\A\E\*.* with its NUL takes 11, C:\A\BBBBBBBB\*.* takes
  // 18. With no block at all, A and F each give one message, yet both stay, because
  // scan_subdirectories moves dir_cursor past them before it tests the path.
  const Case cases[] = {
      {ArrayMemory::kFirstBlockOnly, {"C:", "C:\\A", "C:\\A\\E", "C:\\F"},
       {"ROOT(0)", "A(1)", "E(2)", "F(1)", ""}, message},
      // No path at all: the directories of the root stay, nothing below them.
      {ArrayMemory::kNone, {"C:"}, {"ROOT(0)", "A(1)", "F(1)", ""}, message + message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.memory));
    host.listings_opened.clear();
    give_arrays(c.memory);
    ::testing::internal::CaptureStderr();
    collect_tree("C:", "C:\\*.*");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(host.listings_opened, c.searched);
    EXPECT_EQ(dir_list(), c.list);
    EXPECT_EQ(dir_cursor->entry.name[0], '\0');
    EXPECT_EQ(value_of(dir_cursor->next), nullptr);
  }
}

// A drive that is one chain of directories C:\D\D\...\D, with a file at the
// bottom. Its listings are shared and a path is judged by its length, so
// that even a very deep chain costs the test little.
class ChainHost : public DosHost {
 public:
  explicit ChainHost(std::size_t levels) : levels_(levels) {
    root_.hold({entry("D", ATTR_DIRECTORY)});
    middle_.hold({entry(".", ATTR_DIRECTORY), entry("..", ATTR_DIRECTORY),
                  entry("D", ATTR_DIRECTORY)});
    bottom_.hold({entry(".", ATTR_DIRECTORY), entry("..", ATTR_DIRECTORY),
                  entry("END.TXT", ATTR_ARCHIVE)});
  }

  const DirListing* open_listing(std::string_view dos_dir) override {
    ++listings_opened;
    if (dos_dir == "C:") return &root_;
    // Each level adds the two characters \D after C:, so C:\D\D, 6 long, is depth 2. An odd length
    // such as that of C:\DD fails the check below.
    const std::size_t depth = (dos_dir.size() - 2) / 2;
    if (dos_dir.size() != 2 + 2 * depth || !dos_dir.ends_with("\\D") || depth > levels_)
      return nullptr;
    return depth == levels_ ? &bottom_ : &middle_;
  }
  // Nothing to release: the listings are members and live as long as the host.
  void close_listing(const DirListing*) override {}

  std::size_t listings_opened = 0;

 private:
  static ListedEntry entry(const char* name, std::uint8_t attributes) {
    ListedEntry listed{};
    listed.attributes = attributes;
    std::strcpy(listed.name, name);
    return listed;
  }

  std::size_t levels_;
  // entries points into the object's own vector, so a copy would still refer to the source's
  // items.
  struct HeldListing : DirListing {
    void hold(std::vector<ListedEntry> held_entries) {
      held = std::move(held_entries);
      entries = held.data();
      entry_count = static_cast<std::uint32_t>(held.size());
    }
    std::vector<ListedEntry> held;
  };
  HeldListing root_, middle_, bottom_;
};

// Runs job in a thread whose stack is far too small for anything that keeps
// a frame per level of the tree.
void run_on_small_stack(void (*job)()) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // 512 KiB over 100,000 levels is about 5 bytes a level, less than any call frame.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  const auto run_job = [](void* arg) -> void* {
    (*static_cast<void (**)()>(arg))();
    return nullptr;
  };
  // job is passed by address, which stays valid because the join below comes before this function
  // returns.
  ASSERT_EQ(pthread_create(&thread, &attributes, run_job, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Globals, because a lambda that captures does not convert to the plain function pointer
// run_on_small_stack takes.
FileRecord* deep_file_head = nullptr;
bool deep_is_surveyed = false;

TEST_F(CollectTreeTest, ChainOfAHundredThousandLevelsOnASmallStack) {
  constexpr std::size_t kLevels = 100'000;
  ChainHost chain(kLevels);
  install_dos_host(&chain);
  run_on_small_stack([] {
    collect_tree("C:", "C:\\*.*");
    deep_is_surveyed = collect_files("C:", &deep_file_head);
  });

  std::size_t count = 0;
  bool depths_are_right = true;
  const DirRecord* dir = dir_list_head;
  // In a single chain a record's depth equals its position in the list; record 0 is the root, so
  // its name is not compared with D.
  for (; dir != nullptr && dir->entry.name[0] != '\0'; dir = dir->next, ++count)
    if (dir->depth != count || (count > 0 && std::strcmp(dir->entry.name, "D") != 0))
      depths_are_right = false;
  EXPECT_EQ(count, kLevels + 1);
  EXPECT_TRUE(depths_are_right);
  // The loop stopped at the first empty name, which must be the spare and not a wiped record
  // before it.
  EXPECT_EQ(dir, dir_cursor);
  EXPECT_EQ(chain.listings_opened, 2 * (kLevels + 1));  // every directory, by both passes

  ASSERT_TRUE(deep_is_surveyed);
  EXPECT_STREQ(deep_file_head->entry.name, "END.TXT");
  EXPECT_EQ(deep_file_head->next->entry.name[0], '\0');
}

}  // namespace
