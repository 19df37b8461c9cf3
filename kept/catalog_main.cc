// kestu-catalog: a catalogue of kept listings, searched across all of them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/process.h"
#include "kept/catalog_add.h"
#include "kept/catalog_commands.h"
#include "kept/catalog_find.h"
#include "kept/catalog_store.h"
#include "kept/companion.h"
#include "kept/companion_output.h"

namespace {

// Plain ASCII, lines under 80 columns: read in a terminal or a pager.
constexpr char kHelpText[] =
    "Usage: kestu-catalog [--catalog FILE] COMMAND [ARGUMENT...]\n"
    "       kestu-catalog --help | --version\n"
    "\n"
    "Keeps a catalogue of kept kestu listings and answers across all of them.\n"
    "\n"
    "  add [--volume NAME] [--date YYYY-MM-DD] LISTING...\n"
    "         add listings; the volume defaults to the file name without its\n"
    "         extension, upper-cased, the date to the newest file time in it\n"
    "  find [--all] [--name] [--host TEXT] [--csv | --json] MASK\n"
    "         the lines holding MASK as kestu LISTING -n MASK matches them,\n"
    "         with its totals, in the newest listing of each volume (--all:\n"
    "         every listing); --name matches the 8.3 name alone, --host the\n"
    "         host names and paths kept from a names file\n"
    "  volumes                     each volume with its listings and note\n"
    "  note VOLUME TEXT            set a volume's note (\"\" clears it)\n"
    "  history VOLUME [DOS-PATH]   a directory's total in each listing\n"
    "  copies [MASK]               files on more than one volume\n"
    "  remove VOLUME [--date YYYY-MM-DD]   remove listings of a volume\n"
    "  rename VOLUME NEW           rename a volume\n"
    "  check                       SQLite's integrity check and the catalogue's\n"
    "\n"
    "  --catalog FILE  the catalogue (default: KESTU_CATALOG, else\n"
    "                  $XDG_DATA_HOME/kestu/catalog.db, else\n"
    "                  ~/.local/share/kestu/catalog.db); made on first use\n"
    "\n"
    "Options may come before or after the operands; -- ends them.\n"
    "Listings are read as kestu and the DOS program wrote them, never changed.\n"
    "\n"
    "Exit status: 0 done (find, copies: found), 1 nothing found, 2 trouble.\n"
    "\n"
    "See man kestu-catalog.\n";

constexpr char kUsage[] = "kestu-catalog [--catalog FILE] COMMAND [ARGUMENT...]";

// An option's pointer stays null until the option is given, so run can tell an absent one from one
// given as an empty string. The pointers, like the operands, point into argv and own nothing.
struct Arguments {
  const char* catalog = nullptr;
  const char* volume = nullptr;
  const char* date = nullptr;
  const char* host = nullptr;
  bool all = false;
  bool name = false;
  bool csv = false;
  bool json = false;
  std::vector<std::string> given;  // the options given, for the command's check
  // The command itself is element 0, its arguments start at 1.
  std::vector<const char*> operands;
};

// The reason travels as an argument of the format, never as the format itself, because it can
// quote what the user typed and a % in it must print as it is.
[[noreturn]] void fail_with_usage(const std::string& reason) {
  fail_with_trouble("%s\nUsage: %s   (kestu-catalog --help tells more)", reason.c_str(), kUsage);
}

// Options as Linux tools take them: anywhere among the operands, with their
// value after a blank or an '=', until "--".
Arguments read_arguments(int argc, char** argv) {
  Arguments arguments;
  struct ValueOption {
    const char* name;
    const char** value;
  };
  // Both tables hold addresses of fields of arguments, so a match in the loop below writes
  // straight into the result. A new option needs a field, a row in one of the tables, and its name
  // in the list of each command that takes it.
  const ValueOption with_value[] = {{"--catalog", &arguments.catalog}, {"--volume", &arguments.volume},
                                    {"--date", &arguments.date}, {"--host", &arguments.host}};
  struct FlagOption {
    const char* name;
    bool* value;
  };
  const FlagOption flags[] = {{"--all", &arguments.all}, {"--name", &arguments.name}, {"--csv", &arguments.csv},
                              {"--json", &arguments.json}};
  bool are_options_over = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone "-" counts as an operand, and so does everything after the first "--", even a second
    // "--".
    if (are_options_over || argument[0] != '-' || argument[1] == '\0') {
      arguments.operands.push_back(argument);
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      are_options_over = true;
      continue;
    }
    // Compared whole, so "--help=x" falls through and is refused as unknown. Answered during the
    // scan, so no command is needed, but an unknown option standing earlier is reported first.
    if (std::strcmp(argument, "--help") == 0) answer_help(kHelpText);
    if (std::strcmp(argument, "--version") == 0) answer_version();
    // Split at the first '=', so a value may hold more of them: "--host=a=b" gives the name
    // "--host" and the value "a=b".
    const char* equals = std::strchr(argument, '=');
    const std::string name = equals != nullptr ? std::string(argument, equals) : std::string(argument);
    bool is_known = false;
    for (const ValueOption& option : with_value) {
      if (name != option.name) continue;
      // After '=' the value may be empty ("--volume=" gives ""). Otherwise the next argument is
      // taken whatever it looks like: "--host --csv" searches for the text "--csv". When an option
      // is repeated, the last value stands.
      if (equals != nullptr) {
        *option.value = equals + 1;
      } else {
        if (i + 1 >= argc) fail_with_usage(name + " needs a value");
        *option.value = argv[++i];
      }
      is_known = true;
    }
    for (const FlagOption& option : flags) {
      // A flag with a value, such as "--csv=1", is skipped here and so ends as an unknown option.
      if (name != option.name || equals != nullptr) continue;
      *option.value = true;
      is_known = true;
    }
    if (!is_known) fail_with_usage(std::string("unknown option ") + argument);
    // Recorded without its value, "--date=1993-11-02" as "--date", since check_command compares
    // bare names.
    arguments.given.push_back(name);
  }
  return arguments;
}

// Ends the command unless only options of allowed (and --catalog) were
// given, and between least and most operands after the command.
void check_command(const Arguments& arguments, const char* command, std::vector<std::string> allowed,
                   std::size_t least, std::size_t most, const char* usage) {
  allowed.emplace_back("--catalog");
  for (const std::string& option : arguments.given)
    if (std::find(allowed.begin(), allowed.end(), option) == allowed.end())
      fail_with_usage(option + " is no option of " + command + ": kestu-catalog " + usage);
  // The command is not counted. There must be at least one operand, or this unsigned subtraction
  // would wrap round; run makes sure of that first.
  const std::size_t count = arguments.operands.size() - 1;
  if (count < least) fail_with_usage(std::string("too few arguments for ") + command + ": kestu-catalog " + usage);
  // Names the first surplus operand: for "find A B" with most = 1, count is 2 and operands[2] is
  // B. With most = SIZE_MAX the test cannot be true, so 1 + most is never computed there.
  if (count > most)
    fail_with_usage(std::string("one argument too many for ") + command + ": " + arguments.operands[1 + most]);
}

// Null passes, because copies can do without a mask and so can find when --host is given.
void check_mask(const char* mask) {
  if (mask == nullptr) return;
  if (*mask == '\0') fail_with_usage("an empty mask: give the text the lines must hold");
  if (std::strchr(mask, '\n') != nullptr) fail_with_usage("a mask cannot hold a line end");
}

// Null for an operand that was not given, which lets run fetch both before it knows the command.
// check_command's least then decides which of them a branch may take as present.
const char* operand(const Arguments& arguments, std::size_t index) {
  return index < arguments.operands.size() ? arguments.operands[index] : nullptr;
}

// Each branch checks its arguments before it opens the catalogue. The order matters: open makes
// the file and its directories when there are none, and a mistyped command should leave nothing
// behind.
int run(const Arguments& arguments) {
  if (arguments.operands.empty()) fail_with_usage("no command given");
  const std::string command = arguments.operands[0];
  const char* first = operand(arguments, 1);
  const char* second = operand(arguments, 2);
  std::string why;
  const std::string path = catalog_path(arguments.catalog, &why);
  if (path.empty()) fail_with_trouble("%s", why.c_str());
  // Not opened yet; its destructor closes the database when run returns.
  Catalog catalog;

  if (command == "add") {
    check_command(arguments, "add", {"--volume", "--date"}, 1, SIZE_MAX, "add [--volume NAME] [--date YYYY-MM-DD] LISTING...");
    if (arguments.volume != nullptr && *arguments.volume == '\0') fail_with_usage("an empty volume name");
    if (arguments.date != nullptr && !is_catalog_date(arguments.date))
      fail_with_usage(std::string("not a date YYYY-MM-DD: ") + arguments.date);
    catalog.open(path);
    AddOptions options;
    options.volume = arguments.volume;
    options.date = arguments.date;
    bool all_added = true;
    // add_listing stands left of &&, so a listing that fails does not stop the ones after it. If
    // the first of three fails, the other two are still tried and the status is kExitTrouble.
    for (std::size_t i = 1; i < arguments.operands.size(); ++i)
      all_added = add_listing(&catalog, arguments.operands[i], options, read_listing_host_names) && all_added;
    return all_added ? kExitSame : kExitTrouble;
  }
  if (command == "find") {
    // The mask may be left out only when --host gives something else to search for.
    check_command(arguments, "find", {"--all", "--name", "--host", "--csv", "--json"}, arguments.host != nullptr ? 0 : 1,
                  1, "find [--all] [--name] [--host TEXT] [--csv | --json] MASK");
    if (arguments.csv && arguments.json) fail_with_usage("--csv and --json: one or the other");
    // Reached with no mask only when --host was given, as check_command has refused the other
    // case.
    if (arguments.name && first == nullptr) fail_with_usage("--name needs a MASK");
    check_mask(first);
    FindOptions options;
    options.mask = first;
    options.host = arguments.host;
    options.every_listing = arguments.all;
    options.name_only = arguments.name;
    options.format = arguments.csv ? FindFormat::kCsv : arguments.json ? FindFormat::kJson : FindFormat::kText;
    catalog.open(path);
    // One read transaction spans the whole search, so an add that commits meanwhile cannot change
    // what later statements see.
    catalog.begin_read();
    return find_in_catalog(catalog, options);
  }
  if (command == "volumes") {
    check_command(arguments, "volumes", {}, 0, 0, "volumes");
    catalog.open(path);
    catalog.begin_read();
    return list_volumes(catalog);
  }
  if (command == "note") {
    // An empty TEXT still counts as an operand, so it passes and clears the note.
    check_command(arguments, "note", {}, 2, 2, "note VOLUME TEXT");
    catalog.open(path);
    return set_note(&catalog, first, second);
  }
  if (command == "history") {
    check_command(arguments, "history", {}, 1, 2, "history VOLUME [DOS-PATH]");
    catalog.open(path);
    catalog.begin_read();
    // second is null when no DOS-PATH was given.
    return show_history(catalog, first, second);
  }
  if (command == "copies") {
    check_command(arguments, "copies", {}, 0, 1, "copies [MASK]");
    check_mask(first);
    catalog.open(path);
    catalog.begin_read();
    return show_copies(catalog, first);
  }
  if (command == "remove") {
    check_command(arguments, "remove", {"--date"}, 1, 1, "remove VOLUME [--date YYYY-MM-DD]");
    if (arguments.date != nullptr && !is_catalog_date(arguments.date))
      fail_with_usage(std::string("not a date YYYY-MM-DD: ") + arguments.date);
    catalog.open(path);
    // Without --date a null is handed on.
    return remove_listings(&catalog, first, arguments.date);
  }
  if (command == "rename") {
    check_command(arguments, "rename", {}, 2, 2, "rename VOLUME NEW");
    // Safe to dereference, as exactly two operands were required just above.
    if (*second == '\0') fail_with_usage("an empty volume name");
    catalog.open(path);
    return rename_volume(&catalog, first, second);
  }
  if (command == "check") {
    check_command(arguments, "check", {}, 0, 0, "check");
    catalog.open(path);
    catalog.begin_read();
    return check_catalog(catalog);
  }
  // Does not return, so no status is needed after it.
  fail_with_usage("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  start_companion("kestu-catalog");
  const int status = run(read_arguments(argc, argv));
  // Comes after run has returned, when the catalogue is already closed, and before end_process, so
  // that buffered output is written first.
  flush_output();
  end_process(status);
}
