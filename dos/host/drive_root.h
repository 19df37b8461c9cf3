// The path tests the drive root is found with, which the host's own view of
// the drive uses as well.
#pragma once

#include <string>

namespace real_host_internal {

// Whether inner is outer or lies below it; both are real paths.
bool is_within(const std::string& outer, const std::string& inner);

// host_path with every link resolved; empty when it cannot be resolved.
std::string real_path_of(const std::string& host_path);

}  // namespace real_host_internal
