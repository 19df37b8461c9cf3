// The page's data: one array of directories in listing order, one of the
// largest files, and beside an older listing one entry of each array for
// what it was there; host names and disk usage where names files have them.
#include "kept/map_data.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "kept/listed_time.h"
#include "kept/record_text.h"

namespace {

// Up to this many files the page names every one; past it, a tenth of
// them, but never fewer than this nor more than kMostFilesHeld, which a
// browser still reads and searches at once.
constexpr std::size_t kAllFilesHeldUpTo = 10000;
constexpr std::size_t kHeldShare = 10;
constexpr std::size_t kMostFilesHeld = 100000;

void append_name(std::string_view cp437_name, std::string* json) {
  std::string name;
  append_cp437_as_utf8(cp437_name, true, &name);
  append_json_string(name, json);
}

void append_host_name(std::string_view host_name, std::string* json) {
  std::string shown;
  append_host_text_shown(host_name, &shown);
  append_json_string(shown, json);
}

void append_time(const ListedFile& file, std::string* json) {
  std::string time;
  append_listing_time(unpack_listed_time(file.write_time, file.write_date), &time);
  append_json_string(time, json);
}

// Appends "key":[...] with count items, item k appended by append_item(k).
template <typename AppendItem>
void append_array(const char* key, std::size_t count, std::string* json, AppendItem append_item) {
  json->push_back('"');
  json->append(key);
  json->append("\":[");
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) json->push_back(',');
    append_item(k);
  }
  json->push_back(']');
}

// What the data tell of host names and disk usage: each directory's own
// disk usage (its own and its files') and each file's, links counted once.
struct HostFacts {
  const ListingNames* names = nullptr;  // null: the page shows 8.3 names alone
  bool has_disk_usage = false;
  std::vector<std::uint64_t> file_disk_usage;
  std::vector<WideTotal> own_disk_usage;
  std::vector<WideTotal> subtree_disk_usage;
};

HostFacts host_facts_of(const Listing& listing, const ListingNames* names, bool has_disk_usage) {
  HostFacts facts;
  if (names == nullptr || !names->is_present) return facts;
  facts.names = names;
  facts.has_disk_usage = has_disk_usage;
  if (!has_disk_usage) return facts;
  facts.file_disk_usage = counted_disk_usage(*names);
  const std::size_t count = listing.directories.size();
  facts.own_disk_usage.assign(count, 0);
  for (std::size_t d = 0; d < count; ++d) {
    const ListedDirectory& directory = listing.directories[d];
    WideTotal own = names->directories[d].disk_usage;
    for (std::uint32_t f = directory.first_file; f < directory.first_file + directory.file_count; ++f)
      own += facts.file_disk_usage[f];
    facts.own_disk_usage[d] = own;
  }
  facts.subtree_disk_usage = facts.own_disk_usage;
  for (std::size_t d = count; d-- > 1;)
    facts.subtree_disk_usage[listing.directories[d].parent] += facts.subtree_disk_usage[d];
  return facts;
}

// [parent, name, own total, own file count], and with names the host name
// and with disk usage the directory's own; the root's parent is -1.
void append_directories(const Listing& listing, const HostFacts& host, std::string* json) {
  append_array("dirs", listing.directories.size(), json, [&](std::size_t i) {
    const ListedDirectory& directory = listing.directories[i];
    json->push_back('[');
    if (directory.parent == kNoDirectory) json->append("-1");
    else append_number(directory.parent, json);
    json->push_back(',');
    append_name(listed_name(listing, directory.name), json);
    json->push_back(',');
    append_number(directory.total, json);
    json->push_back(',');
    append_number(directory.file_count, json);
    if (host.names != nullptr) {
      json->push_back(',');
      append_host_name(host_name(*host.names, host.names->directories[i].name), json);
    }
    if (host.has_disk_usage) {
      json->push_back(',');
      append_number(host.own_disk_usage[i], json);
    }
    json->push_back(']');
  });
}

// The directory of each file, which the reader keeps the other way round.
std::vector<std::uint32_t> directory_of_files(const Listing& listing) {
  std::vector<std::uint32_t> directory_of(listing.files.size());
  for (std::uint32_t i = 0; i < listing.directories.size(); ++i) {
    const ListedDirectory& directory = listing.directories[i];
    std::fill_n(directory_of.begin() + directory.first_file, directory.file_count, i);
  }
  return directory_of;
}

// [directory, name, size, time as the listing shows it], and the host
// name and disk usage as the directories have them.
void append_files(const Listing& listing, const HostFacts& host, const std::vector<std::uint32_t>& held,
                  std::string* json) {
  const std::vector<std::uint32_t> directory_of = directory_of_files(listing);
  append_array("files", held.size(), json, [&](std::size_t k) {
    const ListedFile& file = listing.files[held[k]];
    json->push_back('[');
    append_number(directory_of[held[k]], json);
    json->push_back(',');
    append_name(listed_name(listing, file.name), json);
    json->push_back(',');
    append_number(file.size, json);
    json->push_back(',');
    append_time(file, json);
    if (host.names != nullptr) {
      json->push_back(',');
      append_host_name(host_name(*host.names, host.names->files[held[k]].name), json);
    }
    if (host.has_disk_usage) {
      json->push_back(',');
      append_number(host.file_disk_usage[held[k]], json);
    }
    json->push_back(']');
  });
}

// Per directory null when it is new, else [old subtree total, old own
// total], and with disk usage the same two on disk.
void append_old_directories(const MapSources& sources, const HostFacts& old_host, std::string* json) {
  const GrowingArray<std::uint32_t>& old_directory = sources.changes->directories.old_of_new;
  append_array("old_dirs", old_directory.size(), json, [&](std::size_t i) {
    const std::uint32_t o = old_directory[i];
    if (o == kNoDirectory) {
      json->append("null");
      return;
    }
    const ListedDirectory& was = sources.old_listing->directories[o];
    json->push_back('[');
    append_number(was.subtree_total, json);
    json->push_back(',');
    append_number(was.total, json);
    if (old_host.has_disk_usage) {
      json->push_back(',');
      append_number(old_host.subtree_disk_usage[o], json);
      json->push_back(',');
      append_number(old_host.own_disk_usage[o], json);
    }
    json->push_back(']');
  });
}

// Per held file null when it is new, else [old size, old time], and its
// old name when that was another (null where it was not, but disk usage
// follows: the old file's).
void append_old_files(const MapSources& sources, const HostFacts& host, const HostFacts& old_host,
                      const std::vector<std::uint32_t>& held, std::string* json) {
  const Listing& listing = *sources.listing;
  const Listing& old_listing = *sources.old_listing;
  const bool by_host_names = host.names != nullptr && old_host.names != nullptr;
  append_array("old_files", held.size(), json, [&](std::size_t k) {
    const std::uint32_t old_index = sources.changes->old_file[held[k]];
    if (old_index == kNoFile) {
      json->append("null");
      return;
    }
    const ListedFile& was = old_listing.files[old_index];
    json->push_back('[');
    append_number(was.size, json);
    json->push_back(',');
    append_time(was, json);
    const std::string_view old_name = by_host_names ? host_name(*old_host.names, old_host.names->files[old_index].name)
                                                    : listed_name(old_listing, was.name);
    const std::string_view name = by_host_names ? host_name(*host.names, host.names->files[held[k]].name)
                                                : listed_name(listing, listing.files[held[k]].name);
    const bool is_renamed = old_name != name;
    if (is_renamed || old_host.has_disk_usage) json->push_back(',');
    if (is_renamed && by_host_names) append_host_name(old_name, json);
    else if (is_renamed) append_name(old_name, json);
    else if (old_host.has_disk_usage) json->append("null");
    if (old_host.has_disk_usage) {
      json->push_back(',');
      append_number(old_host.file_disk_usage[old_index], json);
    }
    json->push_back(']');
  });
}

// The data stands inside a script element, which the first "</script"
// would end whatever the JSON around it: every '<' goes as its escape,
// which only a string can hold.
void escape_for_script(std::string* json, std::size_t from) {
  const auto count = static_cast<std::size_t>(
      std::count(json->begin() + static_cast<std::ptrdiff_t>(from), json->end(), '<'));
  if (count == 0) return;
  std::string escaped;
  escaped.reserve(json->size() + count * 5);
  escaped.append(*json, 0, from);
  for (std::size_t i = from; i < json->size(); ++i) {
    if ((*json)[i] == '<') escaped.append("\\u003c");
    else escaped.push_back((*json)[i]);
  }
  json->swap(escaped);
}

}  // namespace

std::vector<std::uint64_t> counted_disk_usage(const ListingNames& names) {
  const std::size_t count = names.files.size();
  std::vector<std::uint64_t> usage(count);
  std::vector<std::uint32_t> linked;
  for (std::uint32_t f = 0; f < count; ++f) {
    usage[f] = names.files[f].disk_usage;
    if (names.files[f].links > 1) linked.push_back(f);
  }
  // Of the names of one file, the first in listing order counts it.
  const auto identity = [&](std::uint32_t f) { return std::make_pair(names.files[f].device, names.files[f].inode); };
  std::stable_sort(linked.begin(), linked.end(), [&](std::uint32_t a, std::uint32_t b) { return identity(a) < identity(b); });
  for (std::size_t k = 1; k < linked.size(); ++k)
    if (identity(linked[k]) == identity(linked[k - 1])) usage[linked[k]] = 0;
  return usage;
}

std::size_t held_file_count(std::size_t file_count) {
  if (file_count <= kAllFilesHeldUpTo) return file_count;
  return std::clamp(file_count / kHeldShare, kAllFilesHeldUpTo, kMostFilesHeld);
}

std::vector<std::uint32_t> pick_held_files(const Listing& listing) {
  std::vector<std::uint32_t> order(listing.files.size());
  std::iota(order.begin(), order.end(), 0u);
  const std::size_t count = held_file_count(order.size());
  // Largest first; of equal sizes the earlier in the listing, so that the
  // same listing always makes the same page.
  const auto is_larger = [&listing](std::uint32_t a, std::uint32_t b) {
    const std::uint64_t size_a = listing.files[a].size;
    const std::uint64_t size_b = listing.files[b].size;
    return size_a != size_b ? size_a > size_b : a < b;
  };
  if (count < order.size()) {
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                     is_larger);
    order.resize(count);
  }
  std::sort(order.begin(), order.end());
  return order;
}

void append_map_data(const MapSources& sources, std::string* json) {
  const std::size_t from = json->size();
  const Listing& listing = *sources.listing;
  const std::vector<std::uint32_t> held = pick_held_files(listing);
  // Disk usage is drawn only where every listing drawn has it: changes in
  // it need both.
  const bool has_old = sources.old_listing != nullptr;
  const bool has_names = sources.names != nullptr && sources.names->is_present;
  const bool has_old_names = has_old && sources.old_names != nullptr && sources.old_names->is_present;
  const bool has_disk_usage = has_names && (!has_old || has_old_names);
  const HostFacts host = host_facts_of(listing, sources.names, has_disk_usage);
  json->append("{\"listing\":");
  append_json_string(sources.listing_name, json);
  json->append(",\"file_count\":");
  append_number(listing.files.size(), json);
  if (has_names) json->append(",\"host\":true");
  if (has_disk_usage) json->append(",\"disk\":true");
  json->push_back(',');
  append_directories(listing, host, json);
  json->push_back(',');
  append_files(listing, host, held, json);
  if (has_old) {
    const HostFacts old_host = host_facts_of(*sources.old_listing, has_old_names ? sources.old_names : nullptr,
                                             has_disk_usage);
    json->append(",\"old\":");
    append_json_string(sources.old_name, json);
    json->append(",\"old_total\":");
    append_number(sources.old_listing->directories[0].subtree_total, json);
    if (has_disk_usage) {
      json->append(",\"old_disk_total\":");
      append_number(old_host.subtree_disk_usage[0], json);
    }
    json->push_back(',');
    append_old_directories(sources, old_host, json);
    json->push_back(',');
    append_old_files(sources, host, old_host, held, json);
  }
  json->push_back('}');
  escape_for_script(json, from);
}
