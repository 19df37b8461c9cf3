// Fuzz target: the 8.3 names of one directory. The input is the directory's
// host names, separated by NUL or "/" (which no host name can hold). Checks
// that every name is a valid 8.3 name of at most 12 characters, that no two
// are alike, and that a host name already a valid 8.3 name (but for its
// case) keeps it unless an earlier entry took it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host/short_names.h"
#include "short_names_input.h"

namespace {

void check(bool condition, const char* what, std::string_view name) {
  if (condition) return;
  std::fprintf(stderr, "short_names_fuzz: %s: \"%.*s\"\n", what, static_cast<int>(name.size()),
               name.data());
  std::abort();
}

bool is_allowed(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         (c != '\0' && std::strchr("$%'-_@~`!(){}^#&", c) != nullptr);
}

bool is_valid_part(std::string_view part, std::size_t most) {
  if (part.empty() || part.size() > most) return false;
  for (const char c : part)
    if (!is_allowed(static_cast<unsigned char>(c))) return false;
  return true;
}

bool is_valid_dos_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return is_valid_part(name, 8);
  return is_valid_part(name.substr(0, dot), 8) && is_valid_part(name.substr(dot + 1), 3);
}

// The host name with a-z upper-cased; empty when it holds a byte above 127.
std::string ascii_upper(std::string name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return "";
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::vector<std::string> host_names_in(std::string_view input) {
  std::vector<std::string> host_names;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= input.size(); ++at) {
    if (at < input.size() && input[at] != '\0' && input[at] != '/') continue;
    const std::string_view host_name = input.substr(start, at - start);
    // "." and ".." are the directory's own entries, never named by it.
    if (!host_name.empty() && host_name != "." && host_name != "..")
      host_names.emplace_back(host_name);
    start = at + 1;
  }
  return host_names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> host_names =
      host_names_in(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<DosName> dos_names;
  check(assign_short_names_of(host_names, &dos_names), "memory refused though none was limited", "");

  std::set<std::string> given;
  std::set<std::string> kept_exact;
  for (std::size_t i = 0; i < dos_names.size(); ++i) {
    const DosName& dos_name = dos_names[i];
    const char* end = static_cast<const char*>(std::memchr(dos_name.data(), '\0', dos_name.size()));
    check(end != nullptr, "a name without its NUL", host_names[i]);
    const std::string name(dos_name.data(), end);
    check(name.size() <= 12, "a name longer than 12 characters", host_names[i]);
    check(is_valid_dos_name(name), "not a valid 8.3 name", name);
    check(given.insert(name).second, "a name given twice", name);
    // Exact names go out before any alias, in directory order: the first
    // ASCII host name whose upper case is a valid 8.3 name gets that name.
    const std::string exact = ascii_upper(host_names[i]);
    if (!exact.empty() && is_valid_dos_name(exact) && kept_exact.insert(exact).second)
      check(name == exact, "a valid 8.3 name not kept", host_names[i]);
  }
  return 0;
}
