// Parts of work on threads of their own, joined before the caller goes on.
#include "kept/parts_at_once.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "base/growing_array.h"

namespace {

struct Part {
  void (*run_part)(void* context, std::size_t part);
  void* context;
  std::size_t part;
  pthread_t thread;
  bool is_started;
};

void* run_on_thread(void* started) {
  const Part* part = static_cast<const Part*>(started);
  part->run_part(part->context, part->part);
  return nullptr;
}

}  // namespace

std::size_t part_count_for(std::size_t size, std::size_t least_part, std::size_t most) {
  cpu_set_t cpus;
  const std::size_t processors = sched_getaffinity(0, sizeof cpus, &cpus) != 0 ? 1 : static_cast<std::size_t>(CPU_COUNT(&cpus));
  const std::size_t by_size = least_part == 0 ? size : size / least_part;
  return std::max<std::size_t>(1, std::min({processors, by_size, most}));
}

void run_parts_at_once(std::size_t part_count, void (*run_part)(void* context, std::size_t part), void* context) {
  HostArray<Part> parts;
  if (part_count > 1 && !parts.resize_zeroed(part_count)) {
    for (std::size_t i = 0; i < part_count; ++i) run_part(context, i);
    return;
  }
  for (std::size_t i = 1; i < part_count; ++i) {
    parts[i] = {run_part, context, i, {}, false};
    parts[i].is_started = pthread_create(&parts[i].thread, nullptr, run_on_thread, &parts[i]) == 0;
  }
  if (part_count > 0) run_part(context, 0);
  for (std::size_t i = 1; i < part_count; ++i) {
    if (parts[i].is_started)
      pthread_join(parts[i].thread, nullptr);
    else
      run_part(context, i);
  }
}
