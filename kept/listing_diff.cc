// The differences of two listings of a drive, found directory by directory
// from the pairing of their directories and files.
#include "kept/listing_diff.h"

#include <algorithm>

#include "kept/file_pairing.h"

namespace {

WideTotal magnitude_of_change(WideTotal old_total, WideTotal new_total) {
  return old_total > new_total ? old_total - new_total : new_total - old_total;
}

class Differ {
 public:
  Differ(const Listing& old_listing, const Listing& new_listing, ListingDifferences* differences)
      : old_(old_listing), new_(new_listing), differences_(differences) {}

  [[nodiscard]] bool run();

 private:
  [[nodiscard]] bool add(ChangeKind kind, std::uint32_t old_directory, std::uint32_t new_directory,
                         std::uint32_t old_file = kNoFile, std::uint32_t new_file = kNoFile) {
    return differences_->changes.push_back({kind, old_directory, new_directory, old_file, new_file});
  }
  [[nodiscard]] bool diff_files(std::uint32_t old_directory, std::uint32_t new_directory);
  [[nodiscard]] bool add_lookalikes(std::uint32_t old_directory, std::uint32_t new_directory);
  void put_in_order();

  const Listing& old_;
  const Listing& new_;
  ListingDifferences* differences_;
  DirectoryPairing directories_;
  FilePairing files_;
};

bool Differ::add_lookalikes(std::uint32_t old_directory, std::uint32_t new_directory) {
  for (std::size_t g = 0; g < files_.lookalikes.size(); ++g) {
    const LookalikeGroup& group = files_.lookalikes[g];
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
  if (!pair_files(old_, old_directory, new_, new_directory, &files_)) return false;
  for (std::size_t i = 0; i < files_.added.size(); ++i)
    if (!add(ChangeKind::kFileAdded, old_directory, new_directory, kNoFile, files_.added[i])) return false;
  for (std::size_t i = 0; i < files_.removed.size(); ++i)
    if (!add(ChangeKind::kFileRemoved, old_directory, new_directory, files_.removed[i])) return false;
  for (std::size_t i = 0; i < files_.pairs.size(); ++i) {
    const FilePair& pair = files_.pairs[i];
    if (pair.kind == FilePairKind::kUnchanged) continue;
    const ChangeKind kind =
        pair.kind == FilePairKind::kRenamed ? ChangeKind::kFileRenamed : ChangeKind::kFileChanged;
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
  if (!pair_directories(old_, new_, &directories_)) return false;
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
  put_in_order();
  return true;
}

}  // namespace

bool diff_listings(const Listing& old_listing, const Listing& new_listing,
                   ListingDifferences* differences) {
  Differ differ(old_listing, new_listing, differences);
  return differ.run();
}
