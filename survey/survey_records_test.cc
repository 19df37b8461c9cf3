// Tests of the survey records: the heap check's texts and fatal end, records
// zero-filled and carved apart, and a refusal reported.
#include "survey/survey_records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dos/std_output.h"
#include "survey_fixture.h"

namespace {

class SurveyRecordsTest : public SurveyTest {};

// A record per file and per directory is most of a survey's memory: a byte
// more here is a megabyte more on a drive of a million files.
static_assert(sizeof(RecordEntry) <= 26, "an entry copy without holes");
static_assert(sizeof(FileRecord) <= sizeof(RecordEntry) + sizeof(void*), "nothing but entry and link");
static_assert(sizeof(FileRecord) <= 34 && sizeof(DirRecord) <= 42, "records must not grow");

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
  host_calls.check_heap = damaged_heap;
  EXPECT_EXIT(allocate_record(16, kNoMemoryMessage), ::testing::ExitedWithCode(253),
              "^KESTU: Error allocating first entry\n$");
  host_calls.check_heap = empty_heap;
  EXPECT_EXIT(verify_heap(), ::testing::ExitedWithCode(253),
              "^KESTU: Error allocating first entry\n$");
}

TEST_F(SurveyRecordsTest, RecordsAreZeroFilledAndRefusalIsReported) {
  auto* record = static_cast<DirRecord*>(allocate_record(sizeof(DirRecord), kNoMemoryMessage));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->entry.name[0], '\0');
  EXPECT_EQ(value_of(record->next), nullptr);
  refuse_allocation(1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(allocate_record(sizeof(DirRecord), kNoMemoryMessage), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoMemoryMessage);
}

// Records of both kinds, carved in turn across many blocks: each comes
// zero-filled and aligned for its fields, although every record before it
// was filled in full meanwhile.
TEST_F(SurveyRecordsTest, CarvedRecordsAreZeroedAlignedAndApart) {
  base_calls.allocate_lasting = program_base_calls.allocate_lasting;
  for (int i = 0; i < 600; ++i) {
    const std::size_t size = i % 3 == 0 ? sizeof(DirRecord) : sizeof(FileRecord);
    auto* record = static_cast<unsigned char*>(allocate_record(size, kNoMemoryMessage));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(DirRecord), 0u);
    EXPECT_EQ(std::count(record, record + size, 0), static_cast<long>(size)) << "record " << i;
    std::memset(record, 0xA5, size);
  }
}

}  // namespace
