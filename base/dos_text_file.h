// DOS text files: "\n" written as CR LF; CR LF or a lone LF read back as
// "\n", and a Ctrl-Z byte ending the file, as DOS text mode does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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
  // Reads the file open under handle from offset on, through a handle of
  // its own and at offsets of its own, in blocks of block_size bytes at
  // first: readers of the parts of one file read it at once, each with
  // little memory. False with the reason in error().
  bool open_at(int handle, std::uint64_t offset, std::size_t block_size);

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

  // The next line as read_line(std::string*, longest) gives it, without a
  // copy: *line points into the reader's block, without its line end, and
  // *has_end says whether it had one. The line stays in place until the
  // second call after, so that a reader looking one line ahead still has
  // the line before it; any other read lets it go. At end of file (or on a
  // read error) returns false with *line empty.
  bool next_line(std::size_t longest, std::string_view* line, bool* has_end) {
    // Nearly every line is held whole and no longer than the longest.
    const std::size_t held = len_ - pos_;
    if (held > 0) {
      const char* start = block_ + pos_;
      const void* lf = std::memchr(start, '\n', held <= longest ? held : longest + 1);
      if (lf != nullptr) {
        const auto before = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        *line = std::string_view(start, before > 0 && start[before - 1] == '\r' ? before - 1 : before);
        *has_end = true;
        pos_ += before + 1;
        at_line_start_ = true;
        return true;
      }
    }
    return next_line_filling(longest, line, has_end);
  }

  // Passes over whole lines that cannot hold text as read_line would give
  // them, so that the next read_line starts at a line that may. It never
  // passes the file's last line (the caller's buffer keeps that one), and
  // passes nothing for an empty text or one holding a LF, which a CR LF read
  // back as "\n" could match where the bytes on disk do not.
  void pass_lines_without(const char* text);

  // The bytes of the file open, where it is a regular file; 0 otherwise.
  std::uint64_t file_size() const;

  // Whether the file open is read from its start (open, open_handle) and
  // nothing is read from it yet: readers of its parts may then read it
  // through handle (open_at).
  bool is_unread_from_start(int* handle) const;

  // The offset in the file of the next byte to be read: where the next
  // line begins, as counted from where the reading began (open_at: its
  // offset; open_stream: where the file stood).
  std::uint64_t offset() const { return block_offset_ + pos_; }

  // Whether a Ctrl-Z ended the text before the end of the file.
  bool is_ended_by_ctrl_z() const { return is_ended_by_ctrl_z_; }

  bool failed() const { return !error_.empty(); }  // a read error, not end of file
  const std::string& error() const { return error_; }

 private:
  bool start_reading(std::size_t block_size);
  // How a fill makes room: in place, refused when the block holds one
  // unfinished line; into the other block; in place, growing the block.
  enum class Room { kInPlace, kIntoOtherBlock, kGrowing };
  bool fill(Room room = Room::kInPlace);
  bool next_line_filling(std::size_t longest, std::string_view* line, bool* has_end);

  int fd_ = -1;
  bool at_end_ = false;   // nothing more to read: end of file, Ctrl-Z or a read error
  bool at_line_start_ = true;  // the last line read ended with its line end
  std::size_t pos_ = 0;   // next unread byte in block_
  std::size_t len_ = 0;   // bytes held in block_, up to any Ctrl-Z
  std::uint64_t block_offset_ = 0;  // of block_[0], in the file
  std::uint64_t read_offset_ = 0;   // where the next read reads, for open_at
  bool is_read_at_offsets_ = false;  // open_at: pread, not read
  bool is_from_start_ = false;       // open, open_handle
  bool is_ended_by_ctrl_z_ = false;
  std::string error_;
  char* block_ = nullptr;  // capacity_ bytes and a NUL, from open() on
  std::size_t capacity_ = 0;
  // The block before, which next_line fills in turn with block_, so that
  // the line it gave last stays where it is while the next is read.
  char* other_block_ = nullptr;
  std::size_t other_capacity_ = 0;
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
