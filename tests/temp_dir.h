// A temporary directory that a test works in and that is removed afterwards.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();   // a fresh directory below TMPDIR or /tmp
  ~TempDir();  // removes it with everything in it
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes contents into host_path, creating or truncating it.
void write_file(const std::string& host_path, const std::string& contents);
// The whole contents of host_path; empty when it cannot be read.
std::string read_file(const std::string& host_path);
