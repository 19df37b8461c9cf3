// The host calls a test changes, put back as they were when the test is
// done. Every unit test is checked to leave the table as the program has
// it, so that a hook one test set never makes another fail.
#pragma once

#include "dos/host_calls.h"

class ScopedHostCalls {
 public:
  ScopedHostCalls() : saved_(host_calls) {}
  ~ScopedHostCalls() { host_calls = saved_; }
  ScopedHostCalls(const ScopedHostCalls&) = delete;
  ScopedHostCalls& operator=(const ScopedHostCalls&) = delete;

  // The calls as they were before the test changed them, for a hook that
  // passes a call on.
  const HostCalls& saved() const { return saved_; }

 private:
  HostCalls saved_;
};

// The table as the program has it.
extern const HostCalls program_host_calls;
