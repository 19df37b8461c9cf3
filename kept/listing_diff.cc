// The differences of two listings of a drive, found directory by directory
// from the pairing of their directories and files.
#include "kept/listing_diff.h"

#include <algorithm>
#include <map>

#include "kept/file_pairing.h"
#include "kept/listed_time.h"

namespace {

constexpr std::int64_t kMinutesOfAnHour = 60;  // the step of summer time

WideTotal magnitude_of_change(WideTotal old_total, WideTotal new_total) {
  return old_total > new_total ? old_total - new_total : new_total - old_total;
}

class Differ {
 public:
  Differ(const Listing& old_listing, const Listing& new_listing, const PairingRules& rules,
         ListingDifferences* differences)
      : old_(old_listing), new_(new_listing), rules_(rules), differences_(differences) {}

  [[nodiscard]] bool run();

 private:
  [[nodiscard]] bool add(ChangeKind kind, std::uint32_t old_directory, std::uint32_t new_directory,
                         std::uint32_t old_file = kNoFile, std::uint32_t new_file = kNoFile) {
    return differences_->changes.push_back({kind, old_directory, new_directory, old_file, new_file});
  }
  [[nodiscard]] bool diff_files(std::uint32_t old_directory, std::uint32_t new_directory);
  [[nodiscard]] bool add_lookalikes(std::uint32_t old_directory, std::uint32_t new_directory);
  void count_time_shift(const FilePair& pair);
  void find_time_shift();
  void put_in_order();

  const Listing& old_;
  const Listing& new_;
  const PairingRules& rules_;
  ListingDifferences* differences_;
  DirectoryPairing directories_;
  FilePairing files_;
  // Where times are compared as listed: how many files that kept their
  // name and size moved by each offset in minutes (0 apart).
  bool is_time_shift_counted_ = false;
  std::map<std::int64_t, std::uint64_t> shift_counts_;
};

// A file paired by its name that kept its size, and how far its time moved.
void Differ::count_time_shift(const FilePair& pair) {
  if (pair.kind != FilePairKind::kUnchanged && pair.kind != FilePairKind::kChanged) return;
  const ListedFile& old_file = old_.files[pair.old_file];
  const ListedFile& new_file = new_.files[pair.new_file];
  if (old_file.size != new_file.size) return;
  ++differences_->time_shift.compared;
  const ListedTime old_time = unpack_listed_time(old_file.write_time, old_file.write_date);
  const ListedTime new_time = unpack_listed_time(new_file.write_time, new_file.write_date);
  if (!is_real_time(old_time) || !is_real_time(new_time)) return;
  const std::int64_t moved = minutes_since_1980(new_time) - minutes_since_1980(old_time);
  if (moved != 0) ++shift_counts_[moved];
}

// The offset most files moved by, with the one an hour beside it that
// files of the other half of the year moved by under summer time.
void Differ::find_time_shift() {
  TimeShift& shift = differences_->time_shift;
  std::uint64_t best_own = 0;
  for (const auto& [minutes, count] : shift_counts_) {
    const auto count_at = [&](std::int64_t at) {
      const auto found = shift_counts_.find(at);
      return found == shift_counts_.end() ? std::uint64_t{0} : found->second;
    };
    const std::uint64_t earlier = count_at(minutes - kMinutesOfAnHour);
    const std::uint64_t later = count_at(minutes + kMinutesOfAnHour);
    const std::uint64_t beside = std::max(earlier, later);
    const std::uint64_t total = count + beside;
    if (total < shift.shifted || (total == shift.shifted && count <= best_own)) continue;
    shift.shifted = total;
    shift.minutes = minutes;
    shift.other_minutes = beside == 0 ? 0 : minutes + (later >= earlier ? kMinutesOfAnHour : -kMinutesOfAnHour);
    best_own = count;
  }
}

bool Differ::add_lookalikes(std::uint32_t old_directory, std::uint32_t new_directory) {
  for (std::size_t g = 0; g < files_.lookalikes.size(); ++g) {
    const LookalikeGroup& group = files_.lookalikes[g];
    // The starts are taken before the appends below, so they mark where this group's files will
    // land: with 5 old files already gathered, a group of 2 gets first_old 5 and fills entries 5
    // and 6.
    const Lookalikes noted{old_directory, new_directory,
                           static_cast<std::uint32_t>(differences_->lookalike_old.size()), group.old_count,
                           static_cast<std::uint32_t>(differences_->lookalike_new.size()), group.new_count};
    if (!differences_->lookalike_old.append(files_.lookalike_old.data() + group.first_old, group.old_count) ||
        !differences_->lookalike_new.append(files_.lookalike_new.data() + group.first_new, group.new_count) ||
        !differences_->lookalikes.push_back(noted))
      return false;
  }
  return true;
}

bool Differ::diff_files(std::uint32_t old_directory, std::uint32_t new_directory) {
  if (!pair_files(old_, old_directory, new_, new_directory, rules_, &files_)) return false;
  for (std::size_t i = 0; i < files_.added.size(); ++i)
    if (!add(ChangeKind::kFileAdded, old_directory, new_directory, kNoFile, files_.added[i])) return false;
  for (std::size_t i = 0; i < files_.removed.size(); ++i)
    if (!add(ChangeKind::kFileRemoved, old_directory, new_directory, files_.removed[i])) return false;
  for (std::size_t i = 0; i < files_.pairs.size(); ++i) {
    const FilePair& pair = files_.pairs[i];
    if (is_time_shift_counted_) count_time_shift(pair);
    if (pair.kind == FilePairKind::kUnchanged) continue;
    const ChangeKind kind = pair.kind == FilePairKind::kRenamed      ? ChangeKind::kFileRenamed
                            : pair.kind == FilePairKind::kAliasMoved ? ChangeKind::kAliasMoved
                                                                     : ChangeKind::kFileChanged;
    if (!add(kind, old_directory, new_directory, pair.old_file, pair.new_file)) return false;
  }
  return add_lookalikes(old_directory, new_directory);
}

// Kinds in their order; totals by the size of their change, the largest
// first; listing order kept within each.
void Differ::put_in_order() {
  const auto change_of = [&](const Change& change) {
    if (change.kind != ChangeKind::kTotalChanged) return WideTotal{0};
    return magnitude_of_change(old_.directories[change.old_directory].subtree_total,
                               new_.directories[change.new_directory].subtree_total);
  };
  GrowingArray<Change>& changes = differences_->changes;
  std::stable_sort(changes.data(), changes.data() + changes.size(),
                   [&](const Change& a, const Change& b) {
                     if (a.kind != b.kind) return a.kind < b.kind;
                     return change_of(a) > change_of(b);
                   });
}

bool Differ::run() {
  differences_->is_by_host_names = rules_.uses_host_names();
  // Host names compare times to the nanosecond, which no time zone moves.
  is_time_shift_counted_ = !rules_.uses_host_names() && !rules_.is_time_ignored;
  if (!pair_directories(old_, new_, rules_, &directories_)) return false;
  for (std::uint32_t n = 0; n < new_.directories.size(); ++n) {
    const std::uint32_t o = directories_.old_of_new[n];
    if (o == kNoDirectory) {
      // Only the top of a subtree added is shown; it stands for all below it.
      const std::uint32_t parent = new_.directories[n].parent;
      if (directories_.old_of_new[parent] != kNoDirectory &&
          !add(ChangeKind::kDirectoryAdded, kNoDirectory, n))
        return false;
      continue;
    }
    if (!diff_files(o, n)) return false;
    if (old_.directories[o].subtree_total != new_.directories[n].subtree_total &&
        !add(ChangeKind::kTotalChanged, o, n))
      return false;
  }
  for (std::uint32_t o = 1; o < old_.directories.size(); ++o) {
    const std::uint32_t parent = old_.directories[o].parent;
    if (directories_.new_of_old[o] == kNoDirectory && directories_.new_of_old[parent] != kNoDirectory &&
        !add(ChangeKind::kDirectoryRemoved, o, kNoDirectory))
      return false;
  }
  find_time_shift();
  put_in_order();
  return true;
}

}  // namespace

bool is_uniform_time_shift(const TimeShift& shift) {
  // Two at least, and the larger share of what could have moved: a few
  // files touched by whole hours are news, a tree's worth is a clock's.
  return shift.shifted >= 2 && shift.shifted * 2 > shift.compared;
}

bool has_differences(const ListingDifferences& differences) {
  for (std::size_t i = 0; i < differences.changes.size(); ++i)
    if (differences.changes[i].kind != ChangeKind::kAliasMoved) return true;
  return false;
}

bool diff_listings(const Listing& old_listing, const Listing& new_listing, const PairingRules& rules,
                   ListingDifferences* differences) {
  Differ differ(old_listing, new_listing, rules, differences);
  return differ.run();
}
