#include "survey/collect_tree.h"

#include "survey_fixture.h"

namespace {

using ::testing::ElementsAre;

class CollectTreeTest : public SurveyTest {};

TEST_F(CollectTreeTest, RootWithoutDirectoriesGivesRootAndSpare) {
  host.add_file("C:\\COMMAND.COM", 100);
  collect_tree("C:", "C:\\*.*");
  EXPECT_THAT(dir_list(), ElementsAre("ROOT(0)", ""));
  EXPECT_EQ(dir_cursor, dir_list_head->next);
}

TEST_F(CollectTreeTest, DepthFirstPreOrderWithDepths) {
  for (const char* dir : {"C:\\A", "C:\\A\\B", "C:\\A\\B\\C", "C:\\A\\B\\D", "C:\\A\\E", "C:\\F"})
    host.add_dir(dir);
  host.add_file("C:\\A\\B\\FILE.TXT", 5);  // files are no directories
  collect_tree("C:", "C:\\*.*");
  EXPECT_THAT(dir_list(),
              ElementsAre("ROOT(0)", "A(1)", "B(2)", "C(3)", "D(3)", "E(2)", "F(1)", ""));
  EXPECT_EQ(dir_cursor->entry.name[0], '\0');
  EXPECT_EQ(dir_cursor->next, nullptr);
}

TEST_F(CollectTreeTest, LaterSiblingsAreSearchedBelowTheirParent) {
  for (const char* dir : {"C:\\A", "C:\\A\\B", "C:\\A\\B\\X", "C:\\A\\C", "C:\\A\\C\\Y"})
    host.add_dir(dir);
  collect_tree("C:", "C:\\*.*");
  EXPECT_THAT(host.listings_opened,
              ElementsAre("C:", "C:\\A", "C:\\A\\B", "C:\\A\\B\\X", "C:\\A\\C", "C:\\A\\C\\Y"));
  EXPECT_THAT(dir_list(), ElementsAre("ROOT(0)", "A(1)", "B(2)", "X(3)", "C(2)", "Y(3)", ""));
}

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
  EXPECT_THAT(dir_list(), ElementsAre("ROOT(0)", "F(1)", ""));
}

}  // namespace
