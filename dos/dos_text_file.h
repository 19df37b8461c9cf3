// DOS text files: "\n" written as CR LF; CR LF or a lone LF read back as
// "\n", and a Ctrl-Z byte ending the file, as DOS text mode does.
#pragma once

#include <cstddef>
#include <string>

class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  // Opens host_path for reading ("rt"); false with the reason in error().
  bool open(const char* host_path);
  // Reads, from its start, the file open under handle, through a handle of
  // its own; false with the reason in error().
  bool open_handle(int handle);

  // Reads like fgets: at most count - 1 characters, stopping after "\n",
  // NUL-terminated. At end of file (or on a read error) returns false and
  // leaves buffer untouched.
  bool read_line(char* buffer, std::size_t count);

  bool failed() const { return !error_.empty(); }  // a read error, not end of file
  const std::string& error() const { return error_; }

 private:
  int next_char();  // -1 at end of file

  int fd_ = -1;
  bool at_end_ = false;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::string error_;
  char buffer_[65536];
};

class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  // Writes ("wt") into the file open under handle, from where its offset
  // stands, through a handle of its own; false with the reason in error().
  bool open_handle(int handle);

  void write(const char* text, std::size_t length);

  // Flushes and closes; false when any write failed, with the reason in error().
  bool close();
  const std::string& error() const { return error_; }

 private:
  void flush();

  int fd_ = -1;
  std::size_t len_ = 0;
  std::string error_;
  char buffer_[65536];
};
