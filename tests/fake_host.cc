// An in-memory drive for tests of the survey.
#include "fake_host.h"

#include <algorithm>
#include <cstring>

namespace {

// Changes ASCII letters only. The keys of dirs_ are stored in this form, so a directory is found
// whatever the case its path is given in.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

// The entry starts zeroed and at most kDosNameSize - 1 bytes of the name are copied, without a
// terminator: a longer name is cut, and the zeros after a shorter one end it.
ListedEntry make_entry(const std::string& name, std::int64_t size, std::uint8_t attributes,
                       std::uint16_t write_time, std::uint16_t write_date) {
  ListedEntry entry{};
  entry.size = size;
  entry.attributes = attributes;
  entry.write_time = write_time;
  entry.write_date = write_date;
  std::memcpy(entry.name, name.data(), std::min(name.size(), kDosNameSize - 1));
  return entry;
}

}  // namespace

// Indexing the map creates the root. Its key has no backslash, because cutting "C:\DOS" at its
// last backslash to find the parent leaves "C:".
FakeHost::FakeHost() { dirs_["C:"]; }

FakeHost::~FakeHost() {
  // Only the host still installed is taken out, so one installed later in its place stays.
  if (installed_dos_host() == this) install_dos_host(nullptr);
}

// Null for a directory never added. The pointer stays good when more directories are added, since
// a std::map does not move its elements.
FakeHost::FakeDir* FakeHost::dir_of(const std::string& dos_dir) {
  auto it = dirs_.find(upper(dos_dir));
  return it == dirs_.end() ? nullptr : &it->second;
}

// Appends to stored and hosts together, so that one index means the same entry in both. The parent
// is not checked for, so it must have been added before.
void FakeHost::add_entry(const std::string& dos_path, const ListedEntry& entry) {
  std::string parent = dos_path.substr(0, dos_path.rfind('\\'));
  FakeDir* dir = dir_of(parent);
  dir->stored.push_back(entry);
  ++entries_added_;
  HostEntry host{lower(entry.name), {}};
  host.facts.disk_usage = 512;
  host.facts.link_count = 1;
  host.facts.device = 1;
  host.facts.inode = entries_added_;
  host.facts.mtime_seconds = static_cast<std::int64_t>(entries_added_);
  dir->hosts.push_back(host);
}

void FakeHost::add_dir(const std::string& dos_path, std::uint8_t attributes) {
  std::string name = dos_path.substr(dos_path.rfind('\\') + 1);
  add_entry(dos_path, make_entry(name, 0, attributes, 0, 0x21));
  // The entry just added is the parent's last. The directory keeps a copy of it, from which
  // directory_facts answers.
  const HostEntry own = dir_of(dos_path.substr(0, dos_path.rfind('\\')))->hosts.back();
  FakeDir& dir = dirs_[upper(dos_path)];
  dir.own = own;
  dir.stored.push_back(make_entry(".", 0, ATTR_DIRECTORY, 0, 0x21));
  dir.stored.push_back(make_entry("..", 0, ATTR_DIRECTORY, 0, 0x21));
  // "." and ".." went into stored directly, so hosts gets two blank entries to keep the indexes in
  // step.
  dir.hosts.resize(2);
}

FakeHost::HostEntry* FakeHost::host_entry_of(const std::string& dos_path) {
  const std::size_t backslash = dos_path.rfind('\\');
  FakeDir* parent = dir_of(dos_path.substr(0, backslash));
  const std::string name = upper(dos_path.substr(backslash + 1));
  for (std::size_t i = 0; parent != nullptr && i < parent->stored.size(); ++i)
    if (name == parent->stored[i].name) return &parent->hosts[i];
  return nullptr;
}

void FakeHost::set_host_entry(const std::string& dos_path, const std::string& host_name,
                              const HostFacts& facts) {
  HostEntry* entry = host_entry_of(dos_path);
  *entry = {host_name, facts};
  // A directory's facts are held twice, in its parent's hosts and in its own. Both are set, so
  // entry_facts and directory_facts agree.
  if (FakeDir* dir = dir_of(dos_path)) dir->own = *entry;
}

// The listing must come from this host's open_listing, as the cast is unchecked. The name handed
// back is a view into hosts, not a copy.
bool FakeHost::entry_facts(const DirListing* listing, std::size_t index, HostFacts* facts,
                           std::string_view* host_name) {
  const auto* dir = static_cast<const FakeDir*>(listing);
  if (!is_keeping_facts || index >= dir->hosts.size()) return false;
  *facts = dir->hosts[index].facts;
  *host_name = dir->hosts[index].host_name;
  return true;
}

bool FakeHost::directory_facts(std::string_view dos_dir, HostFacts* facts, std::string* host_path) {
  const FakeDir* dir = dir_of(std::string(dos_dir));
  if (!is_keeping_facts || dir == nullptr) return false;
  *facts = dir->own.facts;
  // Each component's host name, from the root down.
  host_path->clear();
  // For "C:\DOS\UTIL" the prefixes looked up are "C:\DOS" and "C:\DOS\UTIL", giving "dos/util"
  // with default names. The root has no backslash, so its path stays empty.
  for (std::size_t at = dos_dir.find('\\'); at != std::string_view::npos;
       at = dos_dir.find('\\', at + 1)) {
    const std::size_t end = std::min(dos_dir.find('\\', at + 1), dos_dir.size());
    if (!host_path->empty()) *host_path += '/';
    *host_path += dir_of(std::string(dos_dir.substr(0, end)))->own.host_name;
  }
  return true;
}

void FakeHost::add_file(const std::string& dos_path, std::int64_t size, std::uint8_t attributes,
                        std::uint16_t write_time, std::uint16_t write_date) {
  std::string name = dos_path.substr(dos_path.rfind('\\') + 1);
  add_entry(dos_path, make_entry(name, size, attributes, write_time, write_date));
}

const DirListing* FakeHost::open_listing(std::string_view dos_dir) {
  // Logged before the lookup, so a request for an unknown directory is recorded too.
  listings_opened.emplace_back(dos_dir);
  FakeDir* dir = dir_of(std::string(dos_dir));
  if (dir == nullptr) return nullptr;
  // Set afresh at each opening, because entries added since may have moved the vector's storage.
  dir->entries = dir->stored.data();
  dir->entry_count = static_cast<std::uint32_t>(dir->stored.size());
  return dir;
}

void FakeHost::close_listing(const DirListing*) { ++listings_closed; }
