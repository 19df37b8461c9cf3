// DOS text files: "\n" written as CR LF; CR LF or a lone LF read back as
// "\n", and a Ctrl-Z byte ending the file, as DOS text mode does.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // Reads the file open under handle from where it stands, through a handle
  // of its own: standard input as the shell gave it, a pipe too. False with
  // the reason in error().
  bool open_stream(int handle);

  // Reads like fgets: at most count - 1 characters, stopping after "\n",
  // NUL-terminated. At end of file (or on a read error) returns false and
  // leaves buffer untouched.
  bool read_line(char* buffer, std::size_t count);

  // Reads a whole line into *line, as read_line would give it in pieces,
  // NUL bytes kept: "\n" at its end unless it is the last line and has no
  // line end. A line of more than longest bytes before its line end comes
  // back cut after one or two bytes more, without a line end; the next read
  // goes on where it stopped. At end of file (or on a read error) returns false
  // with *line empty.
  bool read_line(std::string* line, std::size_t longest = SIZE_MAX);

  // Passes over whole lines that cannot hold text as read_line would give
  // them, so that the next read_line starts at a line that may. It never
  // passes the file's last line (the caller's buffer keeps that one), and
  // passes nothing for an empty text or one holding a LF, which a CR LF read
  // back as "\n" could match where the bytes on disk do not.
  void pass_lines_without(const char* text);

  bool failed() const { return !error_.empty(); }  // a read error, not end of file
  const std::string& error() const { return error_; }

 private:
  bool start_reading();
  bool fill();

  int fd_ = -1;
  bool at_end_ = false;   // nothing more to read: end of file, Ctrl-Z or a read error
  bool at_line_start_ = true;  // the last line read ended with its line end
  std::size_t pos_ = 0;   // next unread byte in block_
  std::size_t len_ = 0;   // bytes held in block_, up to any Ctrl-Z
  std::string error_;
  char* block_ = nullptr;  // kBlockSize bytes and a NUL, from open() on
};

class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  // Writes ("wt") into the file open under handle, from where its offset
  // stands, through a handle of its own; false with the reason in error()
  // (also when the memory for its buffer is refused).
  bool open_handle(int handle);
  // Reads the file open under handle from where it stands, through a handle
  // of its own: standard input as the shell gave it, a pipe too. False with
  // the reason in error().
  bool open_stream(int handle);

  void write(const char* text, std::size_t length);

  // Flushes and closes; false when any write failed, with the reason in error().
  bool close();
  const std::string& error() const { return error_; }

 private:
  void flush();

  int fd_ = -1;
  std::size_t len_ = 0;
  std::string error_;
  char* buffer_ = nullptr;  // kWriteBufferSize bytes, from open_handle() on
};
