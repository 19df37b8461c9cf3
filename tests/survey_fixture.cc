// A fixture for tests of the survey.
#include "survey_fixture.h"

#include <cstdlib>

#include "survey/collect_files.h"
#include "survey/collect_tree.h"

namespace {

// Counts down to a single refusal: set to 2, the next record allocation leaves 1 and succeeds, the
// one after reaches 0 and fails, and later ones succeed again because 0 switches the countdown
// off.
int allocations_until_refusal = 0;  // 0: never refuse
int allocations_asked = 0;
SurveyTest::ArrayMemory array_memory = SurveyTest::ArrayMemory::kAll;

// Every record from a block of its own, so that the one asked for can be refused.
void* test_allocator(LastingBlocks* /*blocks*/, std::size_t size) {
  ++allocations_asked;
  if (allocations_until_refusal > 0 && --allocations_until_refusal == 0) return nullptr;
  return std::calloc(1, size);
}

// Limits only the program heap; requests for other heaps go straight through.
void* test_reallocator(void* block, std::size_t size, Heap heap) {
  if (heap == Heap::kProgram) {
    if (array_memory == SurveyTest::ArrayMemory::kNone) return nullptr;
    // A null block is an array's first request, a non-null one is growth.
    if (array_memory == SurveyTest::ArrayMemory::kFirstBlockOnly && block != nullptr) return nullptr;
  }
  // Calling through base_calls here would come back to this function without end.
  return program_base_calls.reallocate(block, size, heap);
}

}  // namespace

void SurveyTest::SetUp() {
  dir_list_head = nullptr;
  dir_cursor = nullptr;
  allocations_until_refusal = 0;
  allocations_asked = 0;
  array_memory = ArrayMemory::kAll;
  // host_calls_ saved both tables when the fixture was constructed, so its destructor undoes these
  // two hooks.
  base_calls.allocate_lasting = test_allocator;
  base_calls.reallocate = test_reallocator;
  install_dos_host(&host);
}

// Runs before the members are destroyed, so host is uninstalled while it still exists.
void SurveyTest::TearDown() { install_dos_host(nullptr); }

void SurveyTest::refuse_allocation(int k) { allocations_until_refusal = k; }

void SurveyTest::give_arrays(ArrayMemory memory) { array_memory = memory; }

int SurveyTest::record_allocations() { return allocations_asked; }

std::vector<std::string> SurveyTest::dir_list() {
  std::vector<std::string> names;
  for (const DirRecord* dir = dir_list_head; dir != nullptr; dir = dir->next) {
    if (dir->entry.name[0] == '\0')
      names.emplace_back("");
    else
      names.push_back(std::string(dir->entry.name) + "(" + std::to_string(dir->depth) + ")");
  }
  return names;
}

bool SurveyTest::survey(FileRecord** file_head) {
  collect_tree("C:", "C:\\*.*");
  return collect_files("C:", file_head);
}
