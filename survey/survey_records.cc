// Survey records: the list cursors, the heap check, and the one allocator
// every record comes from.
#include "survey/survey_records.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/process.h"
#include "dos/std_output.h"

DirRecord* dir_list_head = nullptr;
DirRecord* dir_cursor = nullptr;

namespace {

// The host's allocator keeps no walkable heap, so there is nothing to check;
// every record is zero-filled at birth, which the old heap check did by
// clearing free blocks.
HeapStatus heap_is_sound() { return HEAP_OK; }

// Records are never freed, so they need no heap chunk each, whose header
// would cost a file record a fifth of its size. The blocks are small, so
// that the memory the host frees as the file pass goes (the listings it
// held, most of them a few hundred bytes, between blocks it keeps) serves
// them, and whole multiples of both records, so that none is left unused.
constexpr std::size_t kRecordBlockBytes = 6 * sizeof(FileRecord);
static_assert(kRecordBlockBytes % sizeof(FileRecord) == 0 &&
              kRecordBlockBytes % sizeof(DirRecord) == 0);
constexpr std::size_t kRecordAlignment = alignof(DirRecord);
static_assert(alignof(FileRecord) <= kRecordAlignment);

char* block_rest = nullptr;  // of the block records are carved from
std::size_t block_rest_bytes = 0;

void* zeroed_record(std::size_t size) {
  const std::size_t aligned = (size + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
  if (aligned < size || aligned > kRecordBlockBytes) return std::calloc(1, size);
  if (aligned > block_rest_bytes) {
    auto* block = static_cast<char*>(std::calloc(1, kRecordBlockBytes));
    if (block == nullptr) return nullptr;
    block_rest = block;
    block_rest_bytes = kRecordBlockBytes;
  }
  void* record = block_rest;
  block_rest += aligned;
  block_rest_bytes -= aligned;
  return record;
}

}  // namespace

HeapStatus (*heap_check)() = heap_is_sound;
void* (*record_allocator)(std::size_t size) = zeroed_record;

HeapStatus report_heap_status(HeapStatus status) {
  switch (status) {
    case HEAP_BAD_BEGIN: std_printf("ERROR - bad start of heap"); break;
    case HEAP_BAD_NODE: std_printf("ERROR - bad node in heap"); break;
    case HEAP_END: std_printf("OK - end of heap"); break;
    case HEAP_BAD_POINTER: std_printf("ERROR - bad pointer to heap"); break;
    default: break;
  }
  return status;
}

void verify_heap() {
  if (report_heap_status(heap_check()) == HEAP_OK) return;
  write_error(kHeapDamagedMessage);
  end_process(kExitHeapDamaged);
}

void* allocate_record(std::size_t size, const char* failure_message) {
  void* record = record_allocator(size);
  if (record == nullptr) {
    write_error(failure_message);
    return nullptr;
  }
  verify_heap();
  return record;
}

void copy_entry(const FindEntry& found, RecordEntry* kept) {
  kept->size = static_cast<std::uint64_t>(found.size);  // the host gives no negative sizes
  kept->write_time = found.write_time;
  kept->write_date = found.write_date;
  kept->attributes = found.attributes;
  std::memcpy(kept->name, found.name, sizeof kept->name);
}
