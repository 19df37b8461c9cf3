// Survey records: the list cursors, the heap check, and the one allocator
// every record comes from.
#include "survey/survey_records.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base_calls.h"
#include "base/memory.h"
#include "base/process.h"
#include "dos/host_calls.h"
#include "dos/std_output.h"

DirRecord* dir_list_head = nullptr;
DirRecord* dir_cursor = nullptr;

namespace {

// Records are never freed, so they are memory that lasts the run, carved
// out of blocks with no heap chunk each, whose header would cost a file
// record a fifth of its size: each kind out of blocks of its own, in whole
// multiples of it, so that none is left unused, and so many that the block
// and its chunk header fill the chunk. File records come as the file pass
// frees the listings the host held, most of them a few hundred bytes
// between blocks it keeps: their blocks are small enough for that memory to
// serve them. Directory records come in the tree pass, while the host frees
// little: their blocks are larger, but far below the size the allocator
// maps alone.
constexpr std::size_t kFileRecordBlockBytes = 4 * sizeof(FileRecord);
constexpr std::size_t kDirRecordBlockBytes = 100 * sizeof(DirRecord);
static_assert(fills_heap_chunk(kFileRecordBlockBytes) && fills_heap_chunk(kDirRecordBlockBytes));
LastingBlocks file_record_blocks{kFileRecordBlockBytes};
LastingBlocks dir_record_blocks{kDirRecordBlockBytes};

}  // namespace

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
  if (report_heap_status(host_calls.check_heap()) == HEAP_OK) return;
  write_error(kHeapDamagedMessage);
  end_process(kExitHeapDamaged);
}

void* allocate_record(std::size_t size, const char* failure_message) {
  LastingBlocks& blocks = size == sizeof(DirRecord) ? dir_record_blocks : file_record_blocks;
  void* record = base_calls.allocate_lasting(&blocks, size);
  if (record == nullptr) {
    report_shortage(failure_message);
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
