// DOS text files on the host: the listing and the sub-listing are written
// with CR LF line ends and read back as "\n"-terminated lines.
#include "base/dos_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/handle_io.h"
#include "base/memory.h"

namespace {

constexpr char kCtrlZ = 0x1A;
// Large reads: a listing can run to millions of lines, and each read costs a
// system call. Taken from the heap, since a reader lives on the stack, with
// room for a NUL after the bytes held.
constexpr std::size_t kBlockSize = std::size_t{1} << 18;
// A writer's buffer, from the heap for the same reason.
constexpr std::size_t kWriteBufferSize = 65536;

// The first text in the size bytes at start, which a NUL follows; nullptr
// when there is none. strstr is the C library's fastest search but ends at
// a NUL, so one inside the bytes is stepped over.
const char* find_text(const char* start, std::size_t size, const char* text) {
  for (const char* end = start + size; start < end; start += std::strlen(start) + 1) {
    if (const char* found = std::strstr(start, text)) return found;
  }
  return nullptr;
}

}  // namespace

// ---- TextReader ----

TextReader::~TextReader() {
  if (fd_ >= 0) close(fd_);
  std::free(block_);
}

// Forgets any file read before and makes sure of the block; false when the
// block cannot be had.
bool TextReader::start_reading() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  at_end_ = false;
  at_line_start_ = true;
  pos_ = len_ = 0;
  error_.clear();
  if (block_ == nullptr) block_ = static_cast<char*>(heap_reallocate(nullptr, kBlockSize + 1));
  if (block_ == nullptr) {
    error_ = std::strerror(ENOMEM);
    return false;
  }
  block_[0] = '\0';
  return true;
}

bool TextReader::open(const char* host_path) {
  if (!start_reading()) return false;
  fd_ = ::open(host_path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // A directory opens, but reading it fails; say so now, in plain words.
  struct stat info;
  if (fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    error_ = std::strerror(EISDIR);
    close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool TextReader::open_handle(int handle) {
  if (!start_reading()) return false;
  fd_ = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0 || lseek(fd_, 0, SEEK_SET) != 0) {
    error_ = std::strerror(errno);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool TextReader::open_stream(int handle) {
  if (!start_reading()) return false;
  fd_ = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  return true;
}

// Moves the unread bytes to the front of the block and reads more behind
// them. False when nothing more came: end of file, a Ctrl-Z already seen, a
// read error, or a block full of one unfinished line.
bool TextReader::fill() {
  if (at_end_ || fd_ < 0) return false;
  const std::size_t kept = len_ - pos_;
  if (kept == kBlockSize) return false;
  std::memmove(block_, block_ + pos_, kept);
  pos_ = 0;
  len_ = kept;
  const ssize_t got = read_retrying(fd_, block_ + len_, kBlockSize - len_);
  if (got < 0) error_ = std::strerror(errno);
  if (got <= 0) {
    at_end_ = true;
    return false;
  }
  const char* fresh = block_ + len_;
  len_ += static_cast<std::size_t>(got);
  // DOS text mode: whatever follows a Ctrl-Z is not part of the file.
  if (const void* ctrl_z = std::memchr(fresh, kCtrlZ, static_cast<std::size_t>(got))) {
    len_ = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - block_);
    at_end_ = true;
  }
  block_[len_] = '\0';  // where a search for text stops
  return len_ > kept;
}

// Only CR LF is a line end, read back as "\n"; a lone CR is text. A lone LF
// is a line end too: a listing copied or edited on this host may have lost
// its CRs, and it must still read back line by line. A line longer than the
// count comes back in pieces, and a CR LF takes one place in the count.
bool TextReader::read_line(char* buffer, std::size_t count) {
  if (count == 0) return false;
  const std::size_t limit = count - 1;
  std::size_t n = 0;
  bool has_line_end = false;
  while (n < limit && !has_line_end) {
    if (pos_ == len_ && !fill()) break;
    const char* start = block_ + pos_;
    const std::size_t held = len_ - pos_;
    const std::size_t room = limit - n;
    // One byte past the room may still be the LF of a CR LF in the last place.
    const void* lf = std::memchr(start, '\n', std::min(held, room + 1));
    if (lf != nullptr) {
      const std::size_t before = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      const bool after_cr = before > 0 ? start[before - 1] == '\r' : n > 0 && buffer[n - 1] == '\r';
      if (before < room || after_cr) {
        std::memcpy(buffer + n, start, before);
        n += before;
        pos_ += before + 1;
        if (after_cr)
          buffer[n - 1] = '\n';
        else
          buffer[n++] = '\n';
        has_line_end = true;
        continue;
      }
    }
    const std::size_t taken = std::min(held, room);
    std::memcpy(buffer + n, start, taken);
    n += taken;
    pos_ += taken;
  }
  // A CR in the last place whose LF lay beyond the bytes held.
  if (!has_line_end && n == limit && n > 0 && buffer[n - 1] == '\r' &&
      (pos_ < len_ || fill()) && block_[pos_] == '\n') {
    ++pos_;
    buffer[n - 1] = '\n';
  }
  if (n == 0) return false;
  buffer[n] = '\0';
  at_line_start_ = buffer[n - 1] == '\n';
  return true;
}

bool TextReader::read_line(std::string* line, std::size_t longest) {
  line->clear();
  // Room for a CR after the longest line, which may be the start of its CR LF.
  const std::size_t most_taken = longest >= SIZE_MAX - 2 ? SIZE_MAX : longest + 2;
  for (;;) {
    if (pos_ == len_ && !fill()) break;
    const char* start = block_ + pos_;
    const std::size_t held = len_ - pos_;
    const void* lf = std::memchr(start, '\n', held);
    if (lf == nullptr) {
      // Never more of one line than the caller takes: a file without line
      // ends (a device that never ends) would otherwise fill the memory.
      const std::size_t taken = std::min(held, most_taken - line->size());
      line->append(start, taken);
      pos_ += taken;
      if (line->size() == most_taken) break;
      continue;
    }
    const std::size_t before = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
    // The CR of a CR LF may have come with the read before.
    const bool after_cr = before > 0 ? start[before - 1] == '\r' : !line->empty() && line->back() == '\r';
    const std::size_t length = line->size() + before - (after_cr ? 1 : 0);
    if (length > longest) {
      const std::size_t taken = std::min(before, most_taken - line->size());
      line->append(start, taken);
      pos_ += taken;
      break;
    }
    line->append(start, before);
    pos_ += before + 1;
    if (after_cr)
      line->back() = '\n';
    else
      line->push_back('\n');
    at_line_start_ = true;
    return true;
  }
  at_line_start_ = line->empty();
  return !line->empty();
}

// Whole lines before a match of the bytes, or before the last line held
// when there is none, are passed over without being read as lines; the line
// that may hold the match is left to read_line, which decides.
void TextReader::pass_lines_without(const char* text) {
  if (*text == '\0' || std::strchr(text, '\n') != nullptr || block_ == nullptr) return;
  // Within a line read in pieces, wait for its end: searching again at every
  // piece would cost the rest of the line each time.
  if (!at_line_start_) return;
  for (;;) {
    const char* start = block_ + pos_;
    const std::size_t held = len_ - pos_;
    const char* found = find_text(start, held, text);
    const char* searched_end = found != nullptr ? found : start + held;
    const char* lf =
        static_cast<const char*>(memrchr(start, '\n', static_cast<std::size_t>(searched_end - start)));
    // Held data that ends with a line end may end the file: keep its last line.
    if (found == nullptr && lf != nullptr && lf == start + held - 1)
      lf = static_cast<const char*>(memrchr(start, '\n', static_cast<std::size_t>(lf - start)));
    if (lf != nullptr) pos_ = static_cast<std::size_t>(lf + 1 - block_);
    if (found != nullptr || std::memchr(block_ + pos_, '\n', len_ - pos_) != nullptr) return;
    if (!fill()) return;
  }
}

// ---- TextWriter ----

TextWriter::~TextWriter() {
  close();
  std::free(buffer_);
}

bool TextWriter::open_handle(int handle) {
  close();
  error_.clear();
  len_ = 0;
  if (buffer_ == nullptr) buffer_ = static_cast<char*>(heap_reallocate(nullptr, kWriteBufferSize));
  if (buffer_ == nullptr) {
    error_ = std::strerror(ENOMEM);
    return false;
  }
  fd_ = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  return true;
}

void TextWriter::flush() {
  const std::size_t length = len_;
  len_ = 0;
  // After the first failure the rest is dropped: the file is already
  // incomplete, and close() reports it.
  if (length == 0 || fd_ < 0 || !error_.empty()) return;
  if (!write_all(fd_, buffer_, length)) error_ = std::strerror(errno);
}

void TextWriter::write(const char* text, std::size_t length) {
  if (fd_ < 0) return;
  for (std::size_t i = 0; i < length; ++i) {
    if (len_ + 2 > kWriteBufferSize) flush();
    if (text[i] == '\n') buffer_[len_++] = '\r';
    buffer_[len_++] = text[i];
  }
}

bool TextWriter::close() {
  if (fd_ < 0) return error_.empty();
  flush();
  // A full disk may only show when the data leaves the cache, at close.
  if (::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
  fd_ = -1;
  return error_.empty();
}
