// Work in parts done at once, for the commands that read kept listings: a
// listing of a large drive is read, compared and written out a part on
// each processor.
#pragma once

#include <cstddef>
#include <utility>

// How many parts work of size units is best cut into: one for each
// processor this process may run on, at most most, and none smaller than
// least_part units; 1 for work too small to share.
std::size_t part_count_for(std::size_t size, std::size_t least_part, std::size_t most);

// Runs run_part(context, part) for every part from 0 to part_count - 1 at
// once, each on a thread of its own but the first, which the calling
// thread runs; a part whose thread cannot be had runs on the calling
// thread too. Returns when every part is done: what the parts wrote is
// then the caller's to read.
void run_parts_at_once(std::size_t part_count, void (*run_part)(void* context, std::size_t part), void* context);

// The same for a callable taking the part's number.
template <typename RunPart>
void run_parts_at_once(std::size_t part_count, RunPart&& run_part) {
  run_parts_at_once(
      part_count, [](void* context, std::size_t part) { (*static_cast<RunPart*>(context))(part); },
      const_cast<void*>(static_cast<const void*>(&run_part)));
}
