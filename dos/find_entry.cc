// The DOS directory search over the installed host: find first opens the
// directory's listing, find next walks it, and the search's position lives in
// the caller's FindEntry so that any number of searches can be open at once.
#include "dos/find_entry.h"

#include <cstring>
#include <string_view>

#include "dos/dos_host.h"
#include "dos/dos_rules.h"
#include "dos/progress.h"

namespace {

constexpr int kSearchFound = 0;
constexpr int kPathNotFound = 3;  // the codes DOS gives
constexpr int kNoMoreFiles = 18;
// How often a search tells the host how far it has gone: seldom next to the
// entries, and often enough that a large listing goes back as it is read.
constexpr std::uint64_t kEntriesPerPassing = 4096;

// Where a search stands, as kept in FindEntry::search_state.
struct SearchState {
  const DirListing* listing;  // null once the search has run out
  std::uint64_t next_index;
  std::uint8_t mask;
};

constexpr std::size_t kListingOffset = 0;
constexpr std::size_t kIndexOffset = kListingOffset + sizeof(const DirListing*);
constexpr std::size_t kMaskOffset = kIndexOffset + sizeof(std::uint64_t);
static_assert(kMaskOffset + sizeof(std::uint8_t) <= kSearchStateSize);

void store_state(const SearchState& state, FindEntry* entry) {
  std::memcpy(entry->search_state + kListingOffset, &state.listing, sizeof state.listing);
  std::memcpy(entry->search_state + kIndexOffset, &state.next_index, sizeof state.next_index);
  std::memcpy(entry->search_state + kMaskOffset, &state.mask, sizeof state.mask);
}

SearchState load_state(const FindEntry& entry) {
  SearchState state{};
  std::memcpy(&state.listing, entry.search_state + kListingOffset, sizeof state.listing);
  std::memcpy(&state.next_index, entry.search_state + kIndexOffset, sizeof state.next_index);
  std::memcpy(&state.mask, entry.search_state + kMaskOffset, sizeof state.mask);
  return state;
}

void copy_entry(const ListedEntry& listed, FindEntry* entry) {
  entry->attributes = listed.attributes;
  entry->write_time = listed.write_time;
  entry->write_date = listed.write_date;
  entry->size = listed.size;
  std::memcpy(entry->name, listed.name, kDosNameSize);
}

// Moves the search on to the next matching entry. When there is none the
// listing goes back to the host, once, and the search is left run out.
int advance(SearchState state, FindEntry* entry) {
  if (state.listing == nullptr) return kNoMoreFiles;
  while (state.next_index < state.listing->entry_count) {
    const ListedEntry& listed = state.listing->entries[state.next_index++];
    if (state.next_index % kEntriesPerPassing == 0)
      installed_dos_host()->pass_entries(state.listing, state.next_index - 1);
    if (!attributes_match(listed.attributes, state.mask)) continue;
    copy_entry(listed, entry);
    store_state(state, entry);
    note_entry_found();
    return kSearchFound;
  }
  installed_dos_host()->close_listing(state.listing);
  state.listing = nullptr;
  store_state(state, entry);
  return kNoMoreFiles;
}

}  // namespace

int find_first(const char* dos_pattern, std::uint8_t attribute_mask, FindEntry* entry) {
  store_state(SearchState{nullptr, 0, attribute_mask}, entry);
  const std::string_view pattern(dos_pattern);
  // Every search of the program is for all names of a directory; the host
  // offers nothing else.
  const std::string_view all_names(kAllNamesPattern);
  DosHost* host = installed_dos_host();
  if (host == nullptr || !pattern.ends_with(all_names)) return kPathNotFound;
  const DirListing* listing =
      host->open_listing(pattern.substr(0, pattern.size() - all_names.size()));
  if (listing == nullptr) return kPathNotFound;
  note_search_started(attribute_mask, *listing);
  return advance(SearchState{listing, 0, attribute_mask}, entry);
}

int find_next(FindEntry* entry) { return advance(load_state(*entry), entry); }

void keep_host_facts() {
  if (DosHost* host = installed_dos_host()) host->keep_host_facts();
}

bool find_entry_facts(const FindEntry& entry, HostFacts* facts, std::string_view* host_name) {
  const SearchState state = load_state(entry);
  DosHost* host = installed_dos_host();
  // The entry found last is the one before the search's next.
  return host != nullptr && state.listing != nullptr && state.next_index > 0 &&
         host->entry_facts(state.listing, state.next_index - 1, facts, host_name);
}

bool find_directory_facts(std::string_view dos_dir, HostFacts* facts, std::string* host_path) {
  DosHost* host = installed_dos_host();
  return host != nullptr && host->directory_facts(dos_dir, facts, host_path);
}
