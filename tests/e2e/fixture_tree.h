// Fixture trees for end-to-end runs: directories, files of given sizes (sparse,
// so gigabytes cost nothing) and given modification times, below one root.
#pragma once

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "host_tree.h"  // readdir_order, which the tests take as the program's order

// A moment in UTC; the runs use TZ=UTC, so it is also the time a listing shows.
struct UtcTime {
  int year, month, day, hour, minute, second;
};

inline constexpr UtcTime kApril9th1980 = {1980, 4, 9, 0, 30, 0};  // shows as 12:30am Apr 09, 1980

class FixtureTree {
 public:
  explicit FixtureTree(std::string root_host_path) : root_(std::move(root_host_path)) {}

  // root + "/" + relative
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Makes the directory relative to the root, with its parents.
  void dir(const std::string& relative) const;

  // Makes a file of size bytes (a hole, not data) with mtime; parents are made.
  void file(const std::string& relative, std::int64_t size, UtcTime mtime = kApril9th1980) const;

  // Makes a file holding contents, with mtime.
  void text(const std::string& relative, const std::string& contents,
            UtcTime mtime = kApril9th1980) const;

  // Makes a symbolic link at relative pointing to target; mtime is the link's.
  void symlink(const std::string& relative, const std::string& target,
               UtcTime mtime = kApril9th1980) const;

 private:
  std::string root_;
};
