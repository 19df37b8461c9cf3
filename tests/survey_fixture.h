// A fixture for tests of the survey: a fake drive installed, the program-wide
// lists reset, and the host calls' memory for records and arrays, which can
// be told to refuse, put back when the test is done.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "scoped_host_calls.h"
#include "survey/survey_records.h"

// The survey's records lie packed, so a field may be misaligned for its
// type: assertions take it by value, never bind a reference to it.
template <typename T>
T value_of(T field) {
  return field;
}

class SurveyTest : public ::testing::Test {
 public:
  // What the survey's growing arrays (paths, levels) are given.
  enum class ArrayMemory {
    kAll,             // whatever they ask for
    kFirstBlockOnly,  // each its first block (16 items), no growth
    kNone,
  };

 protected:
  void SetUp() override;
  void TearDown() override;

  // The k-th record allocation from now on (1 for the next) is refused.
  static void refuse_allocation(int k);

  // What the growing arrays are given from now on.
  static void give_arrays(ArrayMemory memory);

  // Record allocations asked for since SetUp, refused ones included.
  static int record_allocations();

  // The directory list as "NAME(depth)" strings, the spare as "".
  static std::vector<std::string> dir_list();

  // Runs tree and file collection as the run does, with drive C:.
  bool survey(FileRecord** file_head);

  ScopedHostCalls host_calls_;
  FakeHost host;
};
