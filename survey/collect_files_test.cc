// Tests of file collection over a fake drive: files in directory-list order
// with counts and totals, and every refusal of memory it meets.
#include "survey/collect_files.h"

#include <cstdint>
#include <cstring>

#include "survey/collect_tree.h"
#include "survey_fixture.h"

namespace {

using ::testing::ElementsAre;

class CollectFilesTest : public SurveyTest {
 protected:
  // The file list up to its spare, as names.
  static std::vector<std::string> file_names(const FileRecord* file) {
    std::vector<std::string> names;
    for (; file != nullptr && file->entry.name[0] != '\0'; file = file->next)
      names.emplace_back(file->entry.name);
    return names;
  }
  static const DirRecord* dir_named(const char* name) {
    for (const DirRecord* dir = dir_list_head; dir != nullptr; dir = dir->next)
      if (std::strcmp(dir->entry.name, name) == 0) return dir;
    return nullptr;
  }
  FileRecord* file_head = nullptr;
};

TEST_F(CollectFilesTest, FilesInDirectoryListOrderWithCountsAndTotals) {
  for (const char* dir : {"C:\\A", "C:\\A\\B", "C:\\A\\B\\C", "C:\\A\\B\\D", "C:\\A\\E", "C:\\F"})
    host.add_dir(dir);
  host.add_file("C:\\IO.SYS", 40, ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM);
  host.add_file("C:\\A\\B\\C\\ONE.TXT", 512);
  host.add_file("C:\\A\\E\\TWO.TXT", 7);
  host.add_file("C:\\A\\E\\THREE.TXT", 8);
  host.add_file("C:\\F\\FOUR.TXT", 1);
  ASSERT_TRUE(survey(&file_head));

  EXPECT_THAT(host.listings_opened,
              ElementsAre("C:", "C:\\A", "C:\\A\\B", "C:\\A\\B\\C", "C:\\A\\B\\D", "C:\\A\\E", "C:\\F",
                          "C:", "C:\\A", "C:\\A\\B", "C:\\A\\B\\C", "C:\\A\\B\\D", "C:\\A\\E",
                          "C:\\F"));
  EXPECT_THAT(file_names(file_head),
              ElementsAre("IO.SYS", "ONE.TXT", "TWO.TXT", "THREE.TXT", "FOUR.TXT"));
  struct Expected { const char* name; std::size_t file_count; std::uint64_t total; };
  for (const Expected& e : {Expected{"ROOT", 2, 40}, {"A", 0, 0}, {"B", 0, 0}, {"C", 2, 512},
                            {"D", 0, 0}, {"E", 3, 15}, {"F", 2, 1}}) {
    SCOPED_TRACE(e.name);
    const DirRecord* dir = dir_named(e.name);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(value_of(dir->file_count), e.file_count);
    EXPECT_EQ(value_of(dir->entry.size), e.total);
  }
}

TEST_F(CollectFilesTest, HiddenDirectoryFilesAreAbsent) {
  host.add_dir("C:\\SECRET", ATTR_DIRECTORY | ATTR_HIDDEN);
  host.add_file("C:\\SECRET\\KEY.TXT", 10);
  host.add_file("C:\\.PROFILE", 3, ATTR_ARCHIVE | ATTR_HIDDEN);
  ASSERT_TRUE(survey(&file_head));
  EXPECT_THAT(file_names(file_head), ElementsAre(".PROFILE"));
  EXPECT_EQ(value_of(dir_list_head->entry.size), 3u);
}

TEST_F(CollectFilesTest, TotalsAreExactToSixtyFourBitsAndHeldThere) {
  constexpr std::int64_t kFiveGiB = 5LL << 30;
  constexpr std::int64_t kLargest = INT64_MAX;  // a sparse file can be this large
  host.add_dir("C:\\BIG");
  host.add_file("C:\\BIG\\DISK1.IMG", kFiveGiB);
  host.add_file("C:\\BIG\\DISK2.IMG", kFiveGiB);
  host.add_dir("C:\\HUGE");
  host.add_file("C:\\HUGE\\SPARSE1", kLargest);
  host.add_file("C:\\HUGE\\SPARSE2", kLargest);
  // Past 2^64 - 1 the total stays there, never wrapping to a small number.
  host.add_dir("C:\\HUGER");
  for (const char* name : {"C:\\HUGER\\SPARSE1", "C:\\HUGER\\SPARSE2", "C:\\HUGER\\SPARSE3"})
    host.add_file(name, kLargest);
  host.add_file("C:\\HUGER\\SMALL", 7);
  ASSERT_TRUE(survey(&file_head));
  EXPECT_EQ(value_of(dir_named("BIG")->entry.size), 2u * kFiveGiB);
  EXPECT_EQ(value_of(dir_named("HUGE")->entry.size), UINT64_MAX - 1);
  EXPECT_EQ(value_of(dir_named("HUGER")->entry.size), UINT64_MAX);
}

TEST_F(CollectFilesTest, DirectoryWhosePathCannotBeHeldHasNoFiles) {
  // C:\A\E\*.* fits the first block of a path, C:\A\BBBBBBBB\*.* does not.
  for (const char* dir : {"C:\\A", "C:\\A\\BBBBBBBB", "C:\\A\\BBBBBBBB\\C", "C:\\A\\E"})
    host.add_dir(dir);
  host.add_file("C:\\A\\BBBBBBBB\\IN_B.TXT", 1);
  host.add_file("C:\\A\\BBBBBBBB\\C\\IN_C.TXT", 2);
  host.add_file("C:\\A\\E\\IN_E.TXT", 4);
  collect_tree("C:", "C:\\*.*");
  host.listings_opened.clear();
  give_arrays(ArrayMemory::kFirstBlockOnly);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(collect_files("C:", &file_head));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KESTU: Error allocating memory\n");
  EXPECT_THAT(host.listings_opened, ElementsAre("C:", "C:\\A", "C:\\A\\E"));
  EXPECT_THAT(file_names(file_head), ElementsAre("IN_E.TXT"));
  for (const char* name : {"BBBBBBBB", "C"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(value_of(dir_named(name)->file_count), 0u);
    EXPECT_EQ(value_of(dir_named(name)->entry.size), 0u);
  }
  EXPECT_EQ(value_of(dir_named("E")->file_count), 2u);
}

// One record a file, the list's spare and at most one unused reserve: a
// reserve that a directory without files leaves unused serves the next one,
// and a directory's first file takes it as its successor.
TEST_F(CollectFilesTest, NoRecordIsLeftOrphaned) {
  for (const char* dir : {"C:\\A", "C:\\A\\B", "C:\\A\\C", "C:\\D", "C:\\E"}) host.add_dir(dir);
  host.add_file("C:\\A\\B\\ONE.TXT", 1);
  host.add_file("C:\\A\\B\\TWO.TXT", 2);
  host.add_file("C:\\D\\THREE.TXT", 3);
  collect_tree("C:", "C:\\*.*");
  const int dir_allocations = record_allocations();
  ASSERT_TRUE(collect_files("C:", &file_head));
  EXPECT_EQ(record_allocations() - dir_allocations, 3 + 1 + 1);  // E's reserve stays unused
  EXPECT_THAT(file_names(file_head), ElementsAre("ONE.TXT", "TWO.TXT", "THREE.TXT"));
  EXPECT_EQ(value_of(dir_named("B")->file_count), 3u);
  EXPECT_EQ(value_of(dir_named("D")->file_count), 2u);
}

TEST_F(CollectFilesTest, NoDirectoryListMeansNothingSurveyed) {
  EXPECT_FALSE(collect_files("C:", &file_head));
}

TEST_F(CollectFilesTest, RefusedFirstFileRecordSurveysNothing) {
  host.add_file("C:\\A.TXT", 1);
  collect_tree("C:", "C:\\*.*");
  refuse_allocation(1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(collect_files("C:", &file_head));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KESTU:  Error allocating first entry\n");
  EXPECT_EQ(value_of(dir_list_head->file_count), 0u);
}

TEST_F(CollectFilesTest, RefusedFileRecordEndsThatDirectory) {
  host.add_file("C:\\ONE.TXT", 1);
  host.add_file("C:\\TWO.TXT", 2);
  host.add_file("C:\\THREE.TXT", 4);
  host.add_dir("C:\\A");
  host.add_file("C:\\A\\FOUR.TXT", 8);
  collect_tree("C:", "C:\\*.*");
  refuse_allocation(3);  // first record, after ONE, after TWO
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(collect_files("C:", &file_head));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KESTU: Error allocating memory\n");
  // ONE recorded; TWO counted in the size only
  EXPECT_EQ(value_of(dir_list_head->file_count), 2u);
  EXPECT_EQ(value_of(dir_list_head->entry.size), 3u);
  // TWO stayed in the tail record, which the next directory's first file fills.
  EXPECT_THAT(file_names(file_head), ElementsAre("ONE.TXT", "FOUR.TXT"));
  EXPECT_EQ(value_of(dir_named("A")->file_count), 2u);
}

TEST_F(CollectFilesTest, RefusedReserveEndsTheVisit) {
  host.add_file("C:\\ROOT.TXT", 1);
  host.add_dir("C:\\A");
  host.add_file("C:\\A\\IN_A.TXT", 2);
  host.add_dir("C:\\B");
  host.add_file("C:\\B\\IN_B.TXT", 4);
  collect_tree("C:", "C:\\*.*");
  refuse_allocation(4);  // first record, after ROOT.TXT, after IN_A.TXT, B's reserve
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(collect_files("C:", &file_head));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KESTU: Error allocating memory\n");
  EXPECT_THAT(file_names(file_head), ElementsAre("ROOT.TXT", "IN_A.TXT"));
  EXPECT_EQ(value_of(dir_named("A")->file_count), 2u);
  EXPECT_EQ(value_of(dir_named("B")->file_count), 0u);
  EXPECT_EQ(value_of(dir_named("B")->entry.size), 0u);
}

}  // namespace
