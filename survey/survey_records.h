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
  RecordEntry entry;       // name kRootName in the first record (format/listing_format.h)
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
// run (through the base calls). On failure writes failure_message to
// standard error (the run is then incomplete) and returns null without
// checking the heap; otherwise runs verify_heap.
void* allocate_record(std::size_t size, const char* failure_message);
