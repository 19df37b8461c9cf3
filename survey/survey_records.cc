// Survey records: the list cursors, the heap check, and the one allocator
// every record comes from.
#include "survey/survey_records.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/memory.h"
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
// would cost a file record a fifth of its size: they are carved out of
// blocks, each kind out of its own, in whole multiples of it, so that none
// is left unused, and so many that the block and its chunk header fill the
// chunk. File records come as the file pass frees the listings the host
// held, most of them a few hundred bytes between blocks it keeps: their
// blocks are small enough for that memory to serve them. Directory records
// come in the tree pass, while the host frees little: their blocks are
// larger, but far below the size the allocator maps alone.
struct RecordBlocks {
  std::size_t block_bytes;
  char* rest = nullptr;  // of the block being carved
  std::size_t rest_bytes = 0;
};
constexpr std::size_t kFileRecordBlockBytes = 4 * sizeof(FileRecord);
constexpr std::size_t kDirRecordBlockBytes = 100 * sizeof(DirRecord);
// The host allocator's chunks: a header of a word, sizes in two words.
constexpr std::size_t kChunkHeaderBytes = sizeof(std::size_t);
constexpr std::size_t kChunkGrain = 2 * sizeof(std::size_t);
static_assert((kFileRecordBlockBytes + kChunkHeaderBytes) % kChunkGrain == 0 &&
              (kDirRecordBlockBytes + kChunkHeaderBytes) % kChunkGrain == 0);
RecordBlocks file_record_blocks{kFileRecordBlockBytes};
RecordBlocks dir_record_blocks{kDirRecordBlockBytes};

void* zeroed_record(std::size_t size) {
  RecordBlocks& blocks = size == sizeof(DirRecord) ? dir_record_blocks : file_record_blocks;
  if (size > blocks.block_bytes) return heap_allocate_zeroed(size);
  if (size > blocks.rest_bytes) {
    auto* block = static_cast<char*>(heap_allocate_zeroed(blocks.block_bytes));
    if (block == nullptr) return nullptr;
    blocks.rest = block;
    blocks.rest_bytes = blocks.block_bytes;
  }
  void* record = blocks.rest;
  blocks.rest += size;
  blocks.rest_bytes -= size;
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
