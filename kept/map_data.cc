// The page's data: one array of directories in listing order, one of the
// largest files, and beside an older listing one entry of each array for
// what it was there.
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

// [parent, name, own total, own file count]; the root's parent is -1.
void append_directories(const Listing& listing, std::string* json) {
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

// [directory, name, size, time as the listing shows it]
void append_files(const Listing& listing, const std::vector<std::uint32_t>& held,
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
    json->push_back(']');
  });
}

// Per directory null when it is new, else [old subtree total, old own total].
void append_old_directories(const MapSources& sources, std::string* json) {
  const GrowingArray<std::uint32_t>& old_directory = sources.changes->directories.old_of_new;
  append_array("old_dirs", old_directory.size(), json, [&](std::size_t i) {
    if (old_directory[i] == kNoDirectory) {
      json->append("null");
      return;
    }
    const ListedDirectory& was = sources.old_listing->directories[old_directory[i]];
    json->push_back('[');
    append_number(was.subtree_total, json);
    json->push_back(',');
    append_number(was.total, json);
    json->push_back(']');
  });
}

// Per held file null when it is new, else [old size, old time], and its
// old name when that was another.
void append_old_files(const MapSources& sources, const std::vector<std::uint32_t>& held,
                      std::string* json) {
  const Listing& listing = *sources.listing;
  const Listing& old_listing = *sources.old_listing;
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
    const std::string_view old_name = listed_name(old_listing, was.name);
    if (old_name != listed_name(listing, listing.files[held[k]].name)) {
      json->push_back(',');
      append_name(old_name, json);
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
  json->append("{\"listing\":");
  append_json_string(sources.listing_name, json);
  json->append(",\"file_count\":");
  append_number(listing.files.size(), json);
  json->push_back(',');
  append_directories(listing, json);
  json->push_back(',');
  append_files(listing, held, json);
  if (sources.old_listing != nullptr) {
    json->append(",\"old\":");
    append_json_string(sources.old_name, json);
    json->append(",\"old_total\":");
    append_number(sources.old_listing->directories[0].subtree_total, json);
    json->push_back(',');
    append_old_directories(sources, json);
    json->push_back(',');
    append_old_files(sources, held, json);
  }
  json->push_back('}');
  escape_for_script(json, from);
}
