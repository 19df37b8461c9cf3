// Parts of work on threads of their own, joined before the caller goes on;
// pieces of output handed from the threads that make them to the one that
// writes them through slots, each made and written in turn.
#include "kept/parts_at_once.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

#include "kept/companion_output.h"

namespace {

// The parts at once the thread's work is one of, all the way up: work in
// parts within a part shares the processors with the other parts.
thread_local std::size_t sharing_parts = 1;

struct Part {
  void (*run_part)(void* context, std::size_t part);
  void* context;
  std::size_t part;
  std::size_t sharing_parts;
  pthread_t thread;
  bool is_started;
};

void* run_on_thread(void* started) {
  const Part* part = static_cast<const Part*>(started);
  sharing_parts = part->sharing_parts;
  part->run_part(part->context, part->part);
  return nullptr;
}

}  // namespace

std::size_t part_count_for(std::size_t size, std::size_t least_part, std::size_t most) {
  cpu_set_t cpus;
  const std::size_t processors = sched_getaffinity(0, sizeof cpus, &cpus) != 0 ? 1 : static_cast<std::size_t>(CPU_COUNT(&cpus));
  const std::size_t by_size = least_part == 0 ? size : size / least_part;
  return std::max<std::size_t>(1, std::min({processors / sharing_parts, by_size, most}));
}

void run_parts_at_once(std::size_t part_count, void (*run_part)(void* context, std::size_t part), void* context) {
  HostArray<Part> parts;
  if (part_count > 1 && !parts.resize_zeroed(part_count)) {
    for (std::size_t i = 0; i < part_count; ++i) run_part(context, i);
    return;
  }
  const std::size_t sharing_before = sharing_parts;
  for (std::size_t i = 1; i < part_count; ++i) {
    parts[i] = {run_part, context, i, sharing_before * part_count, {}, false};
    parts[i].is_started = pthread_create(&parts[i].thread, nullptr, run_on_thread, &parts[i]) == 0;
  }
  sharing_parts = sharing_before * std::max<std::size_t>(part_count, 1);
  if (part_count > 0) run_part(context, 0);
  for (std::size_t i = 1; i < part_count; ++i) {
    if (parts[i].is_started)
      pthread_join(parts[i].thread, nullptr);
    else
      run_part(context, i);
  }
  sharing_parts = sharing_before;
}

namespace {

struct SideJob {
  void (*side)(void* context);
  void* context;
};

void* run_side(void* job) {
  const SideJob* side_job = static_cast<const SideJob*>(job);
  side_job->side(side_job->context);
  return nullptr;
}

}  // namespace

void run_beside(void (*work)(void* context), void (*side)(void* context), void* context) {
  SideJob job{side, context};
  pthread_t thread;
  const bool is_started = pthread_create(&thread, nullptr, run_side, &job) == 0;
  work(context);
  if (is_started)
    pthread_join(thread, nullptr);
  else
    side(context);
}

namespace {

// A piece made, or being made, while the pieces before it are written.
struct PieceSlot {
  HostArray<char> text;
  std::atomic<std::uint32_t> made{0};     // the number of the piece it holds, plus one, once made
  std::atomic<std::uint32_t> written{0};  // the number of the piece last written from it, plus one
};

// How many pieces may be held ahead of the one being written, for each
// worker: one, as writing a piece takes far less than making it, and each
// held piece may be a few hundred KiB.
constexpr std::size_t kPiecesAheadPerWorker = 1;
constexpr std::uint32_t kStopped = UINT32_MAX;  // as written: a write failed

}  // namespace

// Each slot tells its own: the writer waits on a slot to be made, a worker
// on its slot to be written, and each wakes only who waits on that slot.
bool write_pieces_in_order(std::size_t piece_count, std::size_t worker_count,
                           void (*make_piece)(void* context, std::size_t piece, HostArray<char>* text), void* context,
                           int* error) {
  if (worker_count <= 1 || piece_count <= 1) {
    HostArray<char> text;
    for (std::size_t piece = 0; piece < piece_count; ++piece) {
      text.clear();
      make_piece(context, piece, &text);
      if (!write_output_now(std::string_view(text.data(), text.size()))) {
        *error = errno;
        return false;
      }
    }
    return true;
  }
  const std::size_t slot_count = kPiecesAheadPerWorker * worker_count;
  std::vector<PieceSlot> slots(slot_count);
  std::atomic<std::uint32_t> next_piece{0};  // the next for a worker to make
  bool is_written = true;
  const auto piece_total = static_cast<std::uint32_t>(piece_count);
  const auto make_into_slot = [&](std::uint32_t piece) {
    PieceSlot& slot = slots[piece % slot_count];
    slot.text.clear();
    make_piece(context, piece, &slot.text);
    slot.made.store(piece + 1, std::memory_order_release);
    slot.made.notify_one();
  };
  // A piece no worker has taken yet the writer makes itself: so it never
  // waits for a worker whose thread could not be had.
  const auto write_all_pieces = [&] {
    for (std::uint32_t piece = 0; piece < piece_total; ++piece) {
      PieceSlot& slot = slots[piece % slot_count];
      for (std::uint32_t made; (made = slot.made.load(std::memory_order_acquire)) != piece + 1;) {
        std::uint32_t untaken = piece;
        if (next_piece.compare_exchange_strong(untaken, piece + 1, std::memory_order_relaxed))
          make_into_slot(piece);
        else
          slot.made.wait(made, std::memory_order_acquire);
      }
      const bool is_piece_written = write_output_now(std::string_view(slot.text.data(), slot.text.size()));
      if (!is_piece_written) {
        *error = errno;
        is_written = false;
        for (PieceSlot& stopped : slots) {
          stopped.written.store(kStopped, std::memory_order_release);
          stopped.written.notify_all();
        }
        return;
      }
      slot.written.store(piece + 1, std::memory_order_release);
      slot.written.notify_all();
    }
  };
  // A piece's slot is free once the piece held there before is written.
  const auto make_pieces = [&] {
    for (;;) {
      const std::uint32_t piece = next_piece.fetch_add(1, std::memory_order_relaxed);
      if (piece >= piece_total) return;
      PieceSlot& slot = slots[piece % slot_count];
      const std::uint32_t before = piece < slot_count ? 0 : piece - static_cast<std::uint32_t>(slot_count) + 1;
      std::uint32_t written = 0;
      while ((written = slot.written.load(std::memory_order_acquire)) < before)
        slot.written.wait(written, std::memory_order_acquire);
      if (written == kStopped) return;
      make_into_slot(piece);
    }
  };
  run_parts_at_once(worker_count + 1, [&](std::size_t part) {
    if (part == 0)
      write_all_pieces();
    else
      make_pieces();
  });
  return is_written;
}
