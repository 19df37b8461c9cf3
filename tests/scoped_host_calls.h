// The host calls and the general calls a test changes, put back as they
// were when the test is done. Every unit test is checked to leave both
// tables as the program has them, so that a hook one test set never makes
// another fail.
#pragma once

#include "base/base_calls.h"
#include "dos/host_calls.h"

class ScopedHostCalls {
 public:
  ScopedHostCalls() : saved_(host_calls), saved_base_(base_calls) {}
  ~ScopedHostCalls() {
    host_calls = saved_;
    base_calls = saved_base_;
  }
  ScopedHostCalls(const ScopedHostCalls&) = delete;
  ScopedHostCalls& operator=(const ScopedHostCalls&) = delete;

  // The calls as they were before the test changed them, for a hook that
  // passes a call on.
  const HostCalls& saved() const { return saved_; }
  const BaseCalls& saved_base() const { return saved_base_; }

 private:
  HostCalls saved_;
  BaseCalls saved_base_;
};

// The tables as the program has them.
extern const HostCalls program_host_calls;
extern const BaseCalls program_base_calls;
