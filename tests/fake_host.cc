// An in-memory drive for tests of the survey.
#include "fake_host.h"

#include <algorithm>
#include <cstring>

namespace {

// Only the ASCII letters a to z change, whatever the locale; bytes above 0x7F stay as they are.
// The keys of dirs_ go through here, which makes directory lookups blind to case.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

ListedEntry make_entry(const std::string& name, std::int64_t size, std::uint8_t attributes,
                       std::uint16_t write_time, std::uint16_t write_date) {
  ListedEntry entry{};
  entry.size = size;
  entry.attributes = attributes;
  entry.write_time = write_time;
  entry.write_date = write_date;
  // The copy stops at kDosNameSize - 1 bytes, so a longer name is cut; entry{} has already zeroed
  // the bytes after it.
  std::memcpy(entry.name, name.data(), std::min(name.size(), kDosNameSize - 1));
  return entry;
}

}  // namespace

// Indexing the map is enough to create the root. Unlike the directories from add_dir, it gets no
// "." or "..".
FakeHost::FakeHost() { dirs_["C:"]; }

FakeHost::~FakeHost() {
  // A different host installed in the meantime stays in place.
  if (installed_dos_host() == this) install_dos_host(nullptr);
}

FakeHost::FakeDir* FakeHost::dir_of(const std::string& dos_dir) {
  auto it = dirs_.find(upper(dos_dir));
  return it == dirs_.end() ? nullptr : &it->second;
}

void FakeHost::add_entry(const std::string& dos_path, const ListedEntry& entry) {
  // "C:\DOS\EDIT.COM" gives "C:\DOS", and "C:\DOS" gives "C:", the key of the root.
  std::string parent = dos_path.substr(0, dos_path.rfind('\\'));
  dir_of(parent)->stored.push_back(entry);
}

void FakeHost::add_dir(const std::string& dos_path, std::uint8_t attributes) {
  std::string name = dos_path.substr(dos_path.rfind('\\') + 1);
  add_entry(dos_path, make_entry(name, 0, attributes, 0, 0x21));
  FakeDir& dir = dirs_[upper(dos_path)];
  dir.stored.push_back(make_entry(".", 0, ATTR_DIRECTORY, 0, 0x21));
  dir.stored.push_back(make_entry("..", 0, ATTR_DIRECTORY, 0, 0x21));
}

void FakeHost::add_file(const std::string& dos_path, std::int64_t size, std::uint8_t attributes,
                        std::uint16_t write_time, std::uint16_t write_date) {
  std::string name = dos_path.substr(dos_path.rfind('\\') + 1);
  add_entry(dos_path, make_entry(name, size, attributes, write_time, write_date));
}

const DirListing* FakeHost::open_listing(std::string_view dos_dir) {
  // Logged before the lookup, so a request for an unknown directory, answered with null, counts
  // too.
  listings_opened.emplace_back(dos_dir);
  FakeDir* dir = dir_of(std::string(dos_dir));
  if (dir == nullptr) return nullptr;
  // Set afresh at each opening, because a push_back to stored may have moved its data. Adding to a
  // directory while its listing is open can leave this pointer stale.
  dir->entries = dir->stored.data();
  dir->entry_count = static_cast<std::uint32_t>(dir->stored.size());
  return dir;
}

void FakeHost::close_listing(const DirListing*) { ++listings_closed; }
