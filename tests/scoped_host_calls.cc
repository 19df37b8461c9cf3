// The check, after every unit test, that the host calls and the general
// calls are the program's again: a test that left one changed fails, and
// the table is put back.
#include "scoped_host_calls.h"

#include <gtest/gtest.h>

#include <cstring>

const HostCalls program_host_calls = host_calls;
const BaseCalls program_base_calls = base_calls;

namespace {

class HostCallsCheck : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
    if (std::memcmp(&host_calls, &program_host_calls, sizeof host_calls) != 0) {
      ADD_FAILURE() << "the test left the host calls changed";
      host_calls = program_host_calls;
    }
    if (std::memcmp(&base_calls, &program_base_calls, sizeof base_calls) != 0) {
      ADD_FAILURE() << "the test left the general calls changed";
      base_calls = program_base_calls;
    }
  }
};

[[maybe_unused]] const bool is_check_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HostCallsCheck);
  return true;
}();

}  // namespace
