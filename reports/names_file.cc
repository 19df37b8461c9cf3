// The names file: records formatted by hand into a buffer written out in
// large pieces, as there is one per file of the drive.
#include "reports/names_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/handle_io.h"
#include "base/memory.h"
#include "format/names_format.h"

namespace {

// Records are written out a buffer this large at a time, once it has no
// room for the next: few writes next to the records, little memory held.
constexpr std::size_t kWriteOutBytes = 256 * 1024;
// The most a record needs besides its name: a kind, five tabs, four 64-bit
// numbers, a ":", a signed second and its nine-digit fraction, a line end,
// and the few bytes more a kept number's whole text field is copied with.
constexpr std::size_t kRecordBytesBesidesName = 128;
constexpr std::size_t kNanosecondDigits = 9;

// A number's decimal digits, its sign before them; 20 characters at most.
template <typename Number>
char* put_decimal(char* out, Number value) {
  constexpr std::size_t kMostCharacters = 20;
  return std::to_chars(out, out + kMostCharacters, value).ptr;
}

// The nine digits of NANOS in SECONDS.NANOS, where the time is
// SECONDS + NANOS / 10^9.
char* put_nanoseconds(char* out, std::uint32_t nanoseconds) {
  // The number past 10^9 has ten digits, of which the first, a 1, is dropped.
  char digits[kNanosecondDigits + 1];
  std::to_chars(digits, digits + sizeof digits, nanoseconds + 1000000000U);
  std::memcpy(out, digits + 1, kNanosecondDigits);
  return out + kNanosecondDigits;
}

}  // namespace

// A number whose text is kept while it stays the same: the records of a
// drive share their device, and files written together their second.
template <typename Number>
char* NamesFile::KeptNumber<Number>::put(char* out, Number number) {
  if (!is_set || number != value) {
    value = number;
    is_set = true;
    length = static_cast<std::size_t>(put_decimal(text, number) - text);
  }
  // The whole text field at once, a fixed size the compiler copies in a
  // move or two: a record has room for it, and what follows overwrites it.
  std::memcpy(out, text, sizeof text);
  return out + length;
}

NamesFile::~NamesFile() { std::free(buffer_); }

bool NamesFile::open(const std::string& host_name, std::string* error) {
  if (!create_user_file(host_name.c_str(), &file_, error)) return false;
  behind_.start();
  char* out = room_for(kRecordBytesBesidesName);
  if (out == nullptr) {
    *error = std::strerror(ENOMEM);
    return false;
  }
  std::memcpy(out, kNamesMagic.data(), kNamesMagic.size());
  out += kNamesMagic.size();
  *out++ = kNamesFieldSeparator;
  out = put_decimal(out, kNamesVersion);
  *out++ = '\n';
  end_at(out);
  return true;
}

void NamesFile::directory_found(const DirRecord& /*dir*/, std::string_view dos_dir) {
  if (!fault_.empty()) return;
  HostFacts facts;
  if (dos_dir.empty() || !find_directory_facts(dos_dir, &facts, &host_path_)) {
    fault_ = "what a directory is on the host is not known";
    return;
  }
  put_record(kNamesDirectoryRecord, host_path_.empty() ? kNamesRootPath : host_path_, facts);
}

void NamesFile::file_found(const FindEntry& entry) {
  if (!fault_.empty()) return;
  HostFacts facts;
  std::string_view host_name;
  if (!find_entry_facts(entry, &facts, &host_name)) {
    fault_ = "what a file is on the host is not known";
    return;
  }
  put_record(kNamesFileRecord, host_name, facts);
}

void NamesFile::written(const char* data, std::size_t length) {
  behind_.add(data, length);
  listing_bytes_ += length;
}

bool NamesFile::finish(std::string* error) {
  char* out = fault_.empty() ? room_for(kRecordBytesBesidesName + 2 * kSha256Size) : nullptr;
  if (out != nullptr) {
    std::memcpy(out, kNamesEndRecord.data(), kNamesEndRecord.size());
    out += kNamesEndRecord.size();
    *out++ = kNamesFieldSeparator;
    const std::string digest = sha256_hex(behind_.finish());
    std::memcpy(out, digest.data(), digest.size());
    out += digest.size();
    *out++ = kNamesFieldSeparator;
    out = put_decimal(out, listing_bytes_);
    *out++ = kNamesFieldSeparator;
    out = put_decimal(out, record_count_);
    *out++ = '\n';
    end_at(out);
    write_buffer();
  }
  // To disk while the listing goes there: the names file's own sync, when
  // it is put in place, then finds little left to do.
  if (fault_.empty()) behind_.sync(file_.handle);
  if (!fault_.empty()) *error = fault_;
  return fault_.empty();
}

// The kind, the escaped name and the facts, tab apart, at the buffer's end.
void NamesFile::put_record(char kind, std::string_view host_name, const HostFacts& facts) {
  const std::size_t most_bytes = kRecordBytesBesidesName + kEscapedBytesPerByte * host_name.size();
  char* out = capacity_ - used_ >= most_bytes ? buffer_ + used_ : room_for(most_bytes);
  if (out == nullptr) return;
  *out++ = kind;
  *out++ = kNamesFieldSeparator;
  out += escape_host_name(host_name, out);
  *out++ = kNamesFieldSeparator;
  out = put_decimal(out, facts.disk_usage);
  *out++ = kNamesFieldSeparator;
  out = put_decimal(out, facts.link_count);
  *out++ = kNamesFieldSeparator;
  out = device_.put(out, facts.device);
  *out++ = ':';
  out = put_decimal(out, facts.inode);
  *out++ = kNamesFieldSeparator;
  out = seconds_.put(out, facts.mtime_seconds);
  *out++ = '.';
  out = put_nanoseconds(out, facts.mtime_nanoseconds);
  *out++ = '\n';
  end_at(out);
  ++record_count_;
}

// Where bytes more may be written after what the buffer holds, once what
// it held is written out; null, the file then not whole, when the memory
// is refused.
char* NamesFile::room_for(std::size_t bytes) {
  if (used_ > 0) write_buffer();
  if (bytes <= capacity_) return buffer_;
  const std::size_t capacity = std::max(bytes, kWriteOutBytes);
  char* grown = static_cast<char*>(heap_reallocate(buffer_, capacity));
  if (grown == nullptr) {
    fault_ = std::strerror(ENOMEM);
    return nullptr;
  }
  buffer_ = grown;
  capacity_ = capacity;
  return buffer_;
}

void NamesFile::write_buffer() {
  if (fault_.empty() && !write_all(file_.handle, buffer_, used_)) fault_ = std::strerror(errno);
  used_ = 0;
}
