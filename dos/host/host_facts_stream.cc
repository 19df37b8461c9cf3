// The stream of a directory's file facts: per file its entry's index as
// the difference from the entry after the file before, plus one (0 is the
// end mark); the disk usage in 512-byte blocks; the link count, its low bit
// telling whether a device follows; the inode and seconds as zig-zag
// differences; the nanoseconds; the host name's length and its bytes.
#include "dos/host/host_facts_stream.h"

#include <sys/sysmacros.h>

#include <cstring>

namespace {

constexpr std::uint64_t kBlockBytes = 512;  // the unit of st_blocks
constexpr std::size_t kMostVarintBytes = 10;
constexpr std::size_t kFactsNumbers = 8;  // the place, six facts at most, the name's length
constexpr std::size_t kMostFactsBytes = kFactsNumbers * kMostVarintBytes;
constexpr char kEndMark = 0;

char* put_varint(char* out, std::uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

std::uint64_t get_varint(const char** in) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*(*in)++);
    value |= std::uint64_t{byte & 0x7FU} << shift;
    if (byte < 0x80) return value;
  }
}

std::uint64_t zigzag(std::uint64_t difference) {
  return difference << 1 ^ (0U - (difference >> 63));
}

std::uint64_t unzigzag(std::uint64_t value) { return value >> 1 ^ (0U - (value & 1)); }

}  // namespace

HostFacts facts_of(const struct statx& st) {
  HostFacts facts;
  facts.disk_usage = st.stx_blocks * kBlockBytes;
  facts.link_count = st.stx_nlink;
  facts.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  facts.inode = st.stx_ino;
  facts.mtime_seconds = st.stx_mtime.tv_sec;
  facts.mtime_nanoseconds = st.stx_mtime.tv_nsec;
  return facts;
}

bool append_file_facts(std::size_t entry_index, const HostFacts& facts, const char* host_name,
                       std::uint64_t drive_device, FactsStreamPlace* place,
                       HostArray<char>* stream) {
  const std::size_t name_size = std::strlen(host_name);
  if (!stream->reserve(stream->size() + kMostFactsBytes + name_size)) return false;
  char bytes[kMostFactsBytes];
  char* out = put_varint(bytes, entry_index - place->next_entry + 1);
  out = put_varint(out, facts.disk_usage / kBlockBytes);
  const bool is_other_device = facts.device != drive_device;
  out = put_varint(out, facts.link_count << 1 | (is_other_device ? 1 : 0));
  if (is_other_device) out = put_varint(out, facts.device);
  out = put_varint(out, zigzag(facts.inode - place->inode));
  out = put_varint(out, zigzag(static_cast<std::uint64_t>(facts.mtime_seconds) -
                               static_cast<std::uint64_t>(place->mtime_seconds)));
  out = put_varint(out, facts.mtime_nanoseconds);
  out = put_varint(out, name_size);
  place->next_entry = entry_index + 1;
  place->inode = facts.inode;
  place->mtime_seconds = facts.mtime_seconds;
  return stream->append(bytes, static_cast<std::size_t>(out - bytes)) &&
         stream->append(host_name, name_size);
}

bool end_file_facts(HostArray<char>* stream) { return stream->push_back(kEndMark); }

bool read_file_facts(FactsStreamPlace* place, std::uint64_t drive_device, std::size_t* entry_index,
                     HostFacts* facts, std::string_view* host_name) {
  if (*place->next == kEndMark) return false;
  const char* in = place->next;
  *entry_index = place->next_entry + static_cast<std::size_t>(get_varint(&in)) - 1;
  facts->disk_usage = get_varint(&in) * kBlockBytes;
  const std::uint64_t links = get_varint(&in);
  facts->link_count = links >> 1;
  facts->device = (links & 1) != 0 ? get_varint(&in) : drive_device;
  facts->inode = place->inode + unzigzag(get_varint(&in));
  facts->mtime_seconds = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(place->mtime_seconds) + unzigzag(get_varint(&in)));
  facts->mtime_nanoseconds = static_cast<std::uint32_t>(get_varint(&in));
  const auto name_size = static_cast<std::size_t>(get_varint(&in));
  *host_name = std::string_view(in, name_size);
  place->next = in + name_size;
  place->next_entry = *entry_index + 1;
  place->inode = facts->inode;
  place->mtime_seconds = facts->mtime_seconds;
  return true;
}
