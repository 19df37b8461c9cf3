// The survey's picture of the drive: a list of directories in depth-first
// order and a list of all their files, each record a copy of a search entry,
// each list ending with one empty spare; and the heap check after allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/process.h"  // kNoMemoryMessage
#include "dos/find_entry.h"
#include "dos/heap_check.h"  // HeapStatus

// What a record keeps of a search entry: everything but the search's own
// state, which means nothing once the search has moved on. There is a record
// per file of the drive, so the records lie packed: no field is padded out
// to its alignment, which would cost a file record 6 bytes in 40.
#pragma pack(push, 2)
struct RecordEntry {
  std::uint64_t size;        // bytes; a directory's becomes the total of its files
  std::uint16_t write_time;  // packed as in FindEntry
  std::uint16_t write_date;
  std::uint8_t attributes;
  char name[kDosNameSize];   // 8.3 name, upper case
};

struct DirRecord {
  RecordEntry entry;       // name kRootName in the first record
  // 0 without files, else the number of files + 1; 32 bits, as a directory
  // of 2^32 files would need 160 GiB of file records alone.
  std::uint32_t file_count;
  std::uint32_t depth;  // 1 for a directory in the root, n + 1 below depth n; 0 for the root
  DirRecord* next;
};

struct FileRecord {
  RecordEntry entry;
  FileRecord* next;
};
#pragma pack(pop)

inline constexpr char kRootName[] = "ROOT";

// A byte total with bytes added: exact up to 2^64 - 1 and held there past
// it, so that a total never wraps round to a small number. A directory's
// record holds no more; the listing finds the exact total of one held there
// from its files.
inline std::uint64_t total_with(std::uint64_t total, std::uint64_t bytes) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(total, bytes, &sum) ? UINT64_MAX : sum;
}

// A byte total past 64 bits: a directory's of files near 2^64 bytes each,
// and the drive's of such directories, which no count of files a host can
// hold takes past 2^128 - 1. A listing's headers and its grand total show
// such a total whole, and its readers take it back.
using WideTotal = unsigned __int128;

// The most digits a WideTotal has: 2^128 - 1 has 39.
inline constexpr std::size_t kWideTotalDigits = 39;

// Writes the decimal digits of total, NUL-terminated, into out
// (kWideTotalDigits + 1 bytes); returns how many there are.
std::size_t wide_total_digits(WideTotal total, char* out);

// Copies the entry a search found into a record.
void copy_entry(const FindEntry& found, RecordEntry* kept);

// The records are never freed: they live as long as the run does.
extern DirRecord* dir_list_head;
extern DirRecord* dir_cursor;

inline constexpr int kExitHeapDamaged = -3;

// Messages of the survey, written to standard error.
inline constexpr char kNoFirstEntryMessage[] = "KESTU:  Error allocating first entry\n";
inline constexpr char kHeapDamagedMessage[] = "KESTU: Error allocating first entry\n";

// Writes the status's text to standard output, without a line end, and
// returns status unchanged.
HeapStatus report_heap_status(HeapStatus status);

// Checks the heap (through the host calls); on any status but HEAP_OK
// writes its text and kHeapDamagedMessage and ends the process with
// kExitHeapDamaged.
void verify_heap();

// Allocates a zero-filled record of size bytes, as memory that lasts the
// run (through the host calls). On failure writes failure_message to
// standard error (the run is then incomplete) and returns null without checking the heap; otherwise runs
// verify_heap.
void* allocate_record(std::size_t size, const char* failure_message);
