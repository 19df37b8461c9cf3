// DOS text files on the host: the listing and the sub-listing are written
// with CR LF line ends and read back as "\n"-terminated lines.
#include "dos/dos_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/handle_io.h"

namespace {

constexpr int kEndOfFile = -1;
constexpr char kCtrlZ = 0x1A;

}  // namespace

// ---- TextReader ----

TextReader::~TextReader() {
  if (fd_ >= 0) close(fd_);
}

bool TextReader::open(const char* host_path) {
  if (fd_ >= 0) close(fd_);
  fd_ = ::open(host_path, O_RDONLY | O_CLOEXEC);
  at_end_ = false;
  pos_ = len_ = 0;
  error_.clear();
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
  if (fd_ >= 0) close(fd_);
  at_end_ = false;
  pos_ = len_ = 0;
  error_.clear();
  fd_ = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0 || lseek(fd_, 0, SEEK_SET) != 0) {
    error_ = std::strerror(errno);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

int TextReader::next_char() {
  if (pos_ == len_) {
    if (at_end_ || fd_ < 0) return kEndOfFile;
    const ssize_t got = read_retrying(fd_, buffer_, sizeof buffer_);
    if (got < 0) error_ = std::strerror(errno);
    if (got <= 0) {
      at_end_ = true;
      return kEndOfFile;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(got);
  }
  const char c = buffer_[pos_++];
  if (c == kCtrlZ) {  // DOS text mode: whatever follows is not part of the file
    at_end_ = true;
    pos_ = len_;
    return kEndOfFile;
  }
  return static_cast<unsigned char>(c);
}

// A lone LF is a line end too: a listing copied or edited on this host may
// have lost its CRs, and it must still read back line by line.
bool TextReader::read_line(char* buffer, std::size_t count) {
  if (count == 0) return false;
  std::size_t n = 0;
  int c = 0;
  while (n + 1 < count && (c = next_char()) != kEndOfFile) {
    if (c == '\r') {
      // Only CR LF is a line end; a lone CR is text. next_char has just
      // filled the buffer if it had to, so one step back is always there.
      const int after = next_char();
      if (after == '\n')
        c = '\n';
      else if (after != kEndOfFile)
        --pos_;
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return false;
  buffer[n] = '\0';
  return true;
}

// ---- TextWriter ----

TextWriter::~TextWriter() { close(); }

bool TextWriter::open_handle(int handle) {
  close();
  error_.clear();
  len_ = 0;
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
    if (len_ + 2 > sizeof buffer_) flush();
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
