// Work in parts done at once, for the commands that read kept listings: a
// listing of a large drive is read, compared and written out a part on
// each processor, its output in pieces written in order.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/growing_array.h"

// How many parts work of size units is best cut into: one for each
// processor this process may run on (within a part of work done at once,
// its share of them), at most most, and none smaller than least_part
// units; 1 for work too small to share.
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
  using Run = std::remove_reference_t<RunPart>;
  run_parts_at_once(
      part_count, [](void* context, std::size_t part) { (*static_cast<Run*>(context))(part); },
      const_cast<void*>(static_cast<const void*>(&run_part)));
}

// Runs side(context) on a thread of its own while the calling thread runs
// work(context), which keeps every processor for its parts: a side job
// takes one alone. Where no thread can be had, side runs after work.
// Returns when both are done.
void run_beside(void (*work)(void* context), void (*side)(void* context), void* context);

// The same for two callables.
template <typename Work, typename Side>
void run_beside(Work&& work, Side&& side) {
  struct Both {
    Work& work;
    Side& side;
  } both{work, side};
  run_beside([](void* context) { static_cast<Both*>(context)->work(); },
             [](void* context) { static_cast<Both*>(context)->side(); }, &both);
}

// Output made in pieces at once and written in order: make_piece(context,
// piece, text) appends the piece's text to text, on worker_count threads
// of their own, while the calling thread writes each piece to standard
// output in turn, a few pieces ahead of it held at most. One worker makes
// every piece on the calling thread. False where a write failed, with its
// errno in *error; the pieces after it are not made then.
bool write_pieces_in_order(std::size_t piece_count, std::size_t worker_count,
                           void (*make_piece)(void* context, std::size_t piece, HostArray<char>* text), void* context,
                           int* error);

// The same for a callable taking the piece's number and the text.
template <typename MakePiece>
bool write_pieces_in_order(std::size_t piece_count, std::size_t worker_count, MakePiece&& make_piece, int* error) {
  using Make = std::remove_reference_t<MakePiece>;
  return write_pieces_in_order(
      piece_count, worker_count,
      [](void* context, std::size_t piece, HostArray<char>* text) { (*static_cast<Make*>(context))(piece, text); },
      const_cast<void*>(static_cast<const void*>(&make_piece)), error);
}
