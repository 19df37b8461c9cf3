#include "survey/survey_records.h"

#include "dos/std_output.h"
#include "survey_fixture.h"

namespace {

class SurveyRecordsTest : public SurveyTest {};

TEST_F(SurveyRecordsTest, HeapStatusTexts) {
  struct Case { int status; const char* text; };
  for (const Case& c : {Case{HEAP_EMPTY, ""}, {HEAP_OK, ""}, {HEAP_BAD_BEGIN, "ERROR - bad start of heap"},
                        {HEAP_BAD_NODE, "ERROR - bad node in heap"}, {HEAP_END, "OK - end of heap"},
                        {HEAP_BAD_POINTER, "ERROR - bad pointer to heap"}, {-7, ""}, {0, ""}}) {
    SCOPED_TRACE(c.status);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(report_heap_status(static_cast<HeapStatus>(c.status)), c.status);
    std_flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.text);
  }
}

HeapStatus damaged_heap() { return HEAP_BAD_NODE; }
HeapStatus empty_heap() { return HEAP_EMPTY; }

TEST_F(SurveyRecordsTest, DamagedHeapEndsTheRun) {
  heap_check = damaged_heap;
  EXPECT_EXIT(allocate_record(16, kNoMemoryMessage), ::testing::ExitedWithCode(253),
              "^KESTU: Error allocating first entry\n$");
  heap_check = empty_heap;
  EXPECT_EXIT(verify_heap(), ::testing::ExitedWithCode(253),
              "^KESTU: Error allocating first entry\n$");
}

TEST_F(SurveyRecordsTest, RecordsAreZeroFilledAndRefusalIsReported) {
  auto* record = static_cast<DirRecord*>(allocate_record(sizeof(DirRecord), kNoMemoryMessage));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->entry.name[0], '\0');
  EXPECT_EQ(record->next, nullptr);
  refuse_allocation(1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(allocate_record(sizeof(DirRecord), kNoMemoryMessage), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoMemoryMessage);
}

}  // namespace
