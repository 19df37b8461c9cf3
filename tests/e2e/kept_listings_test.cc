// kestu-diff and kestu-export on listings the real kestu wrote of fixture
// drives: every change of a tree named and nothing else, aliases that moved
// counted apart from renames, and with names files no change at all, the
// exit statuses of diff, the export read back by
// Python's csv and json modules and compared with the tree, a broken listing
// named by its line, listings piped in, output piped into head, and a
// terminal never driven by the names of a listing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>

#include "e2e/drive_test.h"

#ifndef KESTU_DIFF_BINARY
#error "KESTU_DIFF_BINARY must name the kestu-diff under test"
#endif
#ifndef KESTU_EXPORT_BINARY
#error "KESTU_EXPORT_BINARY must name the kestu-export under test"
#endif
#ifndef KESTU_DIFF_LIMITABLE_BINARY
#error "KESTU_DIFF_LIMITABLE_BINARY must name the kestu-diff built for address-space limits"
#endif
#ifndef EXPORT_CHECK_SCRIPT
#error "EXPORT_CHECK_SCRIPT must name the script that checks an export against its tree"
#endif
#ifndef BENCH_DIR
#error "BENCH_DIR must name the benchmark's folder, whose scripts make and change trees"
#endif
#ifndef MAKE_NAMES_SCRIPT
#error "MAKE_NAMES_SCRIPT must name the script that writes a listing's names file from its tree"
#endif

namespace {

const std::string kWhen = "1980-04-09 00:30";  // the fixture's files, as kestu-diff shows them
constexpr int kExitTroubleStatus = 2;  // as diff ends on trouble

class KeptListingTest : public DriveTest {
 protected:
  // Surveys the drive into a listing and keeps it outside the drive, where
  // the next survey does not see it; returns its host path.
  std::string keep_listing(const std::string& name, const std::vector<std::string>& environment = {}) {
    DriveRun survey = plan({"LISTING.TXT"});
    survey.environment = environment;
    const RunResult result = run_piped(survey, std::nullopt);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string kept_path = kept / name;
    std::filesystem::rename(tree.path("LISTING.TXT"), kept_path);
    return kept_path;
  }

  // Writes the names file beside the listing kept_path, made of the tree.
  void make_names_file(const std::string& kept_path) const {
    DriveRun make = plan({MAKE_NAMES_SCRIPT, drive.path(), kept_path});
    make.binary = "/usr/bin/python3";
    const RunResult result = run_piped(make, std::nullopt);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }

  RunResult run_command(const char* binary, std::vector<std::string> arguments) const {
    DriveRun command = plan(std::move(arguments));
    command.binary = binary;
    const RunResult result = run_piped(command, std::nullopt);
    EXPECT_EQ(result.setup_error, "");
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  TempDir kept;
};

// The SHA-256 of the file at host_path in lower-case hex, as sha256sum gives it.
std::string sha256_of(const std::string& host_path) {
  const std::string command = "sha256sum < '" + host_path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char hex[65] = {};
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return "";
  EXPECT_EQ(std::fread(hex, 1, 64, pipe), 64u);
  pclose(pipe);
  return hex;
}

// Writes the names file of the listing at host_path: the records given and
// the END record that ties them to the listing's bytes.
void write_names_file(const std::string& host_path, const std::string& records, int record_count) {
  write_file(host_path + ".names", "KESTU-NAMES\t1\n" + records + "END\t" + sha256_of(host_path) + "\t" +
                                       std::to_string(std::filesystem::file_size(host_path)) + "\t" +
                                       std::to_string(record_count) + "\n");
}

std::string grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::string change(std::int64_t difference) {
  if (difference == 0) return "0";
  return (difference > 0 ? "+" : "-") + grouped(static_cast<std::uint64_t>(difference > 0 ? difference : -difference));
}

// A tree changed in every way between two surveys: a file added, removed,
// grown and touched, a directory added and one removed with what is below
// them, the first of two long names deleted (the second's alias moves to
// it) and two aliased files that swapped what they hold, which without
// names files are aliases that moved.
TEST_F(KeptListingTest, DiffNamesEveryChangeAndNothingElse) {
  tree.file("COMMAND.COM", 512);
  tree.file("AUTOEXEC.BAT", 23);
  tree.file("DOS/FORMAT.COM", 1000);
  tree.file("DOS/OLD.TXT", 10);
  tree.file("GAMES/TETRIS.EXE", 5000);
  tree.file("GAMES/SAVE/S.DAT", 7);
  tree.file("DOCS/Quarterly Report 2025 Q1.pdf", 100);
  tree.file("DOCS/Quarterly Report 2025 Q2.pdf", 200);
  tree.file("SWAP/Annual Report A.doc", 300);
  tree.file("SWAP/Annual Report B.doc", 400);
  const std::string old_listing = keep_listing("OLD.TXT");

  // The alias ~1 goes to the first name in directory order.
  const std::vector<std::string> docs = readdir_order(tree.path("DOCS"));
  const std::uint64_t first_size = docs[0].ends_with("Q1.pdf") ? 100 : 200;
  const std::uint64_t second_size = 300 - first_size;
  const std::vector<std::string> swap = readdir_order(tree.path("SWAP"));
  const std::uint64_t first_swap_size = swap[0].ends_with("A.doc") ? 300 : 400;
  std::filesystem::remove(tree.path("DOCS/" + docs[0]));
  tree.file("SWAP/Annual Report A.doc", 400);
  tree.file("SWAP/Annual Report B.doc", 300);
  tree.file("AUTOEXEC.BAT", 23, {2024, 7, 4, 13, 7, 0});
  tree.file("DOS/FORMAT.COM", 1500);
  std::filesystem::remove(tree.path("DOS/OLD.TXT"));
  tree.file("DOS/NEW.TXT", 3);
  std::filesystem::remove_all(tree.path("GAMES"));
  tree.file("NEWDIR/N.TXT", 4);
  tree.file("NEWDIR/SUB/M.TXT", 6);
  const std::string new_listing = keep_listing("NEW.TXT");

  const std::uint64_t old_total = 512 + 23 + 1010 + 5007 + 300 + 700;
  const std::uint64_t new_total = 512 + 23 + 1503 + second_size + 700 + 10;
  const std::string drive_change = grouped(old_total) + " -> " + grouped(new_total) + " bytes (" +
                                   change(static_cast<std::int64_t>(new_total - old_total)) + ")";
  const std::string swapped_to = grouped(700 - first_swap_size);  // what the first alias holds now
  const std::string swapped_from = grouped(first_swap_size);
  const std::string expected =
      "Directories added:\n"
      "+ C:\\NEWDIR\\  2 files, 10 bytes\n"
      "\nDirectories removed:\n"
      "- C:\\GAMES\\  2 files, 5,007 bytes\n"
      "\nFiles added:\n"
      "+ C:\\DOS\\NEW.TXT  3 bytes, " + kWhen + "\n"
      "\nFiles removed:\n" +
      in_readdir_order(drive.path(),
                       {{"DOS", "- C:\\DOS\\OLD.TXT  10 bytes, " + std::string(kWhen) + "\n"},
                        {"DOCS", "- C:\\DOCS\\QUARTE~1.PDF  " + grouped(first_size) + " bytes, " + kWhen + "\n"}}) +
      "\nFiles changed:\n"
      "~ C:\\AUTOEXEC.BAT  23 bytes, " + kWhen + " -> 2024-07-04 13:07\n"
      "~ C:\\DOS\\FORMAT.COM  1,000 -> 1,500 bytes (+500), " + kWhen + "\n"
      "%ALIASES%\nSubtree totals changed, largest change first:\n"
      "~ C:\\  " + drive_change + "\n"
      "~ C:\\DOS\\  1,010 -> 1,503 bytes (+493)\n"
      "~ C:\\DOCS\\  300 -> " + grouped(second_size) + " bytes (-" + grouped(first_size) + ")\n"
      "\nFiles: 1 added, 2 removed, 2 changed, 0 renamed, 3 aliases moved%HINT%. Directories: 1 added (2 files), 1 "
      "removed (2 files).\n"
      "Drive total: " + drive_change + ".\n";
  const std::string aliases_moved =
      "\nAliases moved:\n" +
      in_readdir_order(drive.path(),
                       {{"DOCS", "= C:\\DOCS\\QUARTE~2.PDF -> QUARTE~1.PDF  " + grouped(second_size) + " bytes, " +
                                     kWhen + "\n"},
                        {"SWAP", "= C:\\SWAP\\ANNUAL~2.DOC -> ANNUAL~1.DOC  " + swapped_to + " bytes, " + kWhen +
                                     "\n" + "= C:\\SWAP\\ANNUAL~1.DOC -> ANNUAL~2.DOC  " + swapped_from +
                                     " bytes, " + kWhen + "\n"}});
  const auto with = [&](const std::string& aliases, const std::string& hint) {
    std::string text = expected;
    text.replace(text.find("%ALIASES%"), 9, aliases);
    return text.replace(text.find("%HINT%"), 6, hint);
  };
  // Aliases that moved are counted, and shown where asked for.
  const RunResult diff = run_command(KESTU_DIFF_BINARY, {old_listing, new_listing});
  EXPECT_EQ(diff.out, with("", " (--aliases shows them)"));
  EXPECT_EQ(diff.err, "");
  EXPECT_EQ(diff.exit_status, 1);
  const RunResult shown = run_command(KESTU_DIFF_BINARY, {"--aliases", old_listing, new_listing});
  EXPECT_EQ(shown.out, with(aliases_moved, ""));
  EXPECT_EQ(shown.exit_status, 1);

  const std::string at = "1980-04-09T00:30";
  const std::string expected_csv = crlf(
      "kind,path,old_path,old_size,new_size,old_time,new_time,host_path,old_host_path\n"
      "directory added,C:\\NEWDIR,,,10,,,,\n"
      "directory removed,C:\\GAMES,,5007,,,,,\n"
      "file added,C:\\DOS\\NEW.TXT,,,3,," + at + ",,\n" +
      in_readdir_order(drive.path(),
                       {{"DOS", "file removed,C:\\DOS\\OLD.TXT,,10,," + at + ",,,\n"},
                        {"DOCS", "file removed,C:\\DOCS\\QUARTE~1.PDF,," + std::to_string(first_size) + ",," + at + ",,,\n"}}) +
      "file changed,C:\\AUTOEXEC.BAT,,23,23," + at + ",2024-07-04T13:07,,\n"
      "file changed,C:\\DOS\\FORMAT.COM,,1000,1500," + at + "," + at + ",,\n" +
      in_readdir_order(
          drive.path(),
          {{"DOCS", "alias moved,C:\\DOCS\\QUARTE~1.PDF,C:\\DOCS\\QUARTE~2.PDF," + std::to_string(second_size) + "," +
                        std::to_string(second_size) + "," + at + "," + at + ",,\n"},
           {"SWAP", "alias moved,C:\\SWAP\\ANNUAL~1.DOC,C:\\SWAP\\ANNUAL~2.DOC," + std::to_string(700 - first_swap_size) +
                        "," + std::to_string(700 - first_swap_size) + "," + at + "," + at + ",,\n" +
                        "alias moved,C:\\SWAP\\ANNUAL~2.DOC,C:\\SWAP\\ANNUAL~1.DOC," + std::to_string(first_swap_size) +
                        "," + std::to_string(first_swap_size) + "," + at + "," + at + ",,\n"}}) +
      "total changed,C:\\,," + std::to_string(old_total) + "," + std::to_string(new_total) + ",,,,\n"
      "total changed,C:\\DOS,,1010,1503,,,,\n"
      "total changed,C:\\DOCS,,300," + std::to_string(second_size) + ",,,,\n");
  const RunResult csv = run_command(KESTU_DIFF_BINARY, {"--csv", old_listing, new_listing});
  EXPECT_EQ(csv.out, expected_csv);
  EXPECT_EQ(csv.err, "");
  EXPECT_EQ(csv.exit_status, 1);

  const RunResult same = run_command(KESTU_DIFF_BINARY, {new_listing, new_listing});
  EXPECT_EQ(same.out, "Files: 0 added, 0 removed, 0 changed, 0 renamed. Directories: 0 added, 0 removed.\n"
                      "Drive total: " + grouped(new_total) + " -> " + grouped(new_total) + " bytes (0).\n");
  EXPECT_EQ(same.exit_status, 0);
  const RunResult same_csv = run_command(KESTU_DIFF_BINARY, {"--csv", new_listing, new_listing});
  EXPECT_EQ(same_csv.out, "kind,path,old_path,old_size,new_size,old_time,new_time,host_path,old_host_path\r\n");
  EXPECT_EQ(same_csv.exit_status, 0);
}

// With names files beside both listings, files pair by host name: the
// letter deleted is removed and the other, whose alias moved to the first's
// and which was edited, is changed (by 8.3 names alone the deleted one
// would seem changed); a file renamed on the host is a rename; paths are
// host paths, and the DOS paths stay beside them in the CSV.
TEST_F(KeptListingTest, DiffByHostNamesWhereBothListingsHaveNames) {
  tree.file("letters/letter to council.txt", 2400);
  tree.file("letters/letter to landlord.txt", 1800);
  tree.file("Old Projects/readme.md", 10);
  tree.file("photos/a.jpeg", 5);
  const std::string old_listing = keep_listing("OLD.TXT");
  make_names_file(old_listing);
  const std::vector<std::string> letters = readdir_order(tree.path("letters"));
  const std::string council_alias = letters[0].ends_with("council.txt") ? "LETTER~1.TXT" : "LETTER~2.TXT";
  std::filesystem::remove(tree.path("letters/letter to council.txt"));
  tree.file("letters/letter to landlord.txt", 1900, {2024, 7, 4, 13, 7, 0});
  std::filesystem::rename(tree.path("Old Projects/readme.md"), tree.path("Old Projects/notes.md"));
  tree.file("photos/new photo.jpeg", 7);
  const std::string new_listing = keep_listing("NEW.TXT");
  make_names_file(new_listing);

  const RunResult diff = run_command(KESTU_DIFF_BINARY, {old_listing, new_listing});
  EXPECT_EQ(diff.out,
            "Files added:\n"
            "+ photos/new photo.jpeg  7 bytes, " + kWhen + "\n"
            "\nFiles removed:\n"
            "- letters/letter to council.txt  2,400 bytes, " + kWhen + "\n"
            "\nFiles changed:\n"
            "~ letters/letter to landlord.txt  1,800 -> 1,900 bytes (+100), " + kWhen + " -> 2024-07-04 13:07\n"
            "\nFiles renamed:\n"
            "> Old Projects/readme.md -> notes.md  10 bytes, " + kWhen + "\n"
            "\nSubtree totals changed, largest change first:\n"
            "~ letters/  4,200 -> 1,900 bytes (-2,300)\n"
            "~ ./  4,215 -> 1,922 bytes (-2,293)\n"
            "~ photos/  5 -> 12 bytes (+7)\n"
            "\nFiles: 1 added, 1 removed, 1 changed, 1 renamed. Directories: 0 added, 0 removed.\n"
            "Drive total: 4,215 -> 1,922 bytes (-2,293).\n");
  EXPECT_EQ(diff.err, "");
  EXPECT_EQ(diff.exit_status, 1);

  const RunResult csv = run_command(KESTU_DIFF_BINARY, {"--csv", old_listing, new_listing});
  for (const std::string& row : std::vector<std::string>{
           "file removed,C:\\LETTERS\\" + council_alias + ",,2400,,1980-04-09T00:30,,letters/letter to council.txt,\r\n",
           "file renamed,C:\\OLDPRO~1\\NOTES.MD,C:\\OLDPRO~1\\README.MD,10,10,1980-04-09T00:30,1980-04-09T00:30,"
           "Old Projects/notes.md,Old Projects/readme.md\r\n",
           "total changed,C:\\,,4215,1922,,,.,\r\n"})
    EXPECT_NE(csv.out.find(row), std::string::npos) << row << " in\n" << csv.out;
  EXPECT_EQ(csv.exit_status, 1);
}

// The benchmark's tree, small, with a month's changes: 1 % of its files
// deleted, 1 % grown, 1 % touched, a few added, none renamed. With names
// files kestu-diff reports exactly those; without them the aliases that
// the deletions moved are aliases moved, never renames.
TEST_F(KeptListingTest, DiffOfAOnePercentChangeOfARealTree) {
  const auto run_script = [&](std::vector<std::string> arguments) {
    DriveRun script = plan(std::move(arguments));
    script.binary = "/usr/bin/python3";
    const RunResult result = run_piped(script, std::nullopt);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    return result.out;
  };
  run_script({BENCH_DIR "/make_tree.py", drive.path(), "10000"});
  std::filesystem::remove(drive.path() + ".complete");
  const std::string old_listing = keep_listing("OLD.TXT");
  make_names_file(old_listing);
  unsigned long deleted = 0, grown = 0, touched = 0, added = 0;
  const std::string made = run_script({BENCH_DIR "/change_tree.py", drive.path()});
  ASSERT_EQ(std::sscanf(made.c_str(), "deleted %lu, grown %lu, touched %lu, added %lu", &deleted, &grown, &touched,
                        &added),
            4)
      << made;
  EXPECT_GT(deleted * grown * touched * added, 0u) << made;
  const std::string new_listing = keep_listing("NEW.TXT");
  make_names_file(new_listing);
  const auto kinds_of = [&](const std::string& older, const std::string& newer) {
    std::map<std::string, unsigned long> kinds;
    const RunResult csv = run_command(KESTU_DIFF_BINARY, {"--csv", older, newer});
    EXPECT_EQ(csv.exit_status, 1);
    for (std::size_t at = csv.out.find('\n') + 1; at < csv.out.size(); at = csv.out.find('\n', at) + 1)
      ++kinds[csv.out.substr(at, csv.out.find(',', at) - at)];
    kinds.erase("total changed");
    return kinds;
  };
  EXPECT_EQ(kinds_of(old_listing, new_listing),
            (std::map<std::string, unsigned long>{
                {"file removed", deleted}, {"file changed", grown + touched}, {"file added", added}}));
  const RunResult text = run_command(KESTU_DIFF_BINARY, {old_listing, new_listing});
  EXPECT_NE(text.out.find("Files: " + grouped(added) + " added, " + grouped(deleted) + " removed, " +
                          grouped(grown + touched) + " changed, 0 renamed. Directories: 0 added, 0 removed.\n"),
            std::string::npos)
      << text.out;

  // The same listings without their names files.
  std::filesystem::copy_file(old_listing, kept / "PLAIN-OLD.TXT");
  std::filesystem::copy_file(new_listing, kept / "PLAIN-NEW.TXT");
  std::map<std::string, unsigned long> plain = kinds_of(kept / "PLAIN-OLD.TXT", kept / "PLAIN-NEW.TXT");
  EXPECT_EQ(plain.count("file renamed"), 0u);
  EXPECT_GT(plain["alias moved"], 0u);
}

// One tree listed under two time zones: every file's time moved, by five
// hours in winter and four in summer. kestu-diff says so once, and with
// --ignore-time finds nothing; names files, whose times are no zone's, find
// nothing either.
TEST_F(KeptListingTest, ListingsUnderTwoTimeZones) {
  tree.file("winter.txt", 10, {2024, 1, 10, 15, 0, 0});
  tree.file("spring.txt", 20, {2024, 3, 20, 15, 0, 0});
  tree.file("DOCS/summer.txt", 30, {2024, 7, 10, 15, 0, 0});
  tree.file("DOCS/autumn.txt", 40, {2024, 10, 10, 15, 0, 0});
  tree.file("DOCS/new year.txt", 50, {2025, 1, 1, 2, 30, 0});
  const std::string utc = keep_listing("UTC.TXT", {"TZ=UTC"});
  make_names_file(utc);
  const std::string new_york = keep_listing("NEW-YORK.TXT", {"TZ=EST5EDT,M3.2.0,M11.1.0"});
  make_names_file(new_york);
  std::filesystem::copy_file(utc, kept / "PLAIN-UTC.TXT");
  std::filesystem::copy_file(new_york, kept / "PLAIN-NEW-YORK.TXT");

  const RunResult diff = run_command(KESTU_DIFF_BINARY, {kept / "PLAIN-UTC.TXT", kept / "PLAIN-NEW-YORK.TXT"});
  EXPECT_EQ(diff.err,
            "kestu-diff: 5 of 5 files that kept their name and size moved in time by -4:00 (some by -5:00), as when "
            "the listings are made under two time zones (TZ); --ignore-time compares sizes and names alone\n");
  EXPECT_NE(diff.out.find("Files: 0 added, 0 removed, 5 changed, 0 renamed."), std::string::npos) << diff.out;
  EXPECT_EQ(diff.exit_status, 1);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--ignore-time", kept / "PLAIN-UTC.TXT", kept / "PLAIN-NEW-YORK.TXT"},
        std::vector<std::string>{utc, new_york}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const RunResult same = run_command(KESTU_DIFF_BINARY, arguments);
    EXPECT_EQ(same.err, "");
    EXPECT_TRUE(same.out.starts_with("Files: 0 added, 0 removed, 0 changed, 0 renamed.")) << same.out;
    EXPECT_EQ(same.exit_status, 0);
  }
}

// One worker or several, the listing is the same, and so is what is read
// of it.
TEST_F(KeptListingTest, ListingsOfOneAndSeveralWorkersReadTheSame) {
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 6; ++f)
      tree.file("D" + std::to_string(d % 8) + "/S" + std::to_string(d) + "/file number " + std::to_string(f) + ".txt",
                d * 10 + f);
  const std::string one = keep_listing("ONE.TXT", {"KESTU_WORKERS=1"});
  const std::string several = keep_listing("SEVERAL.TXT", {"KESTU_WORKERS=4"});
  const RunResult diff = run_command(KESTU_DIFF_BINARY, {one, several});
  EXPECT_EQ(diff.err, "");
  EXPECT_TRUE(diff.out.starts_with("Files: 0 added")) << diff.out;
  EXPECT_EQ(diff.exit_status, 0);
  const RunResult export_one = run_command(KESTU_EXPORT_BINARY, {"--json", one});
  const RunResult export_several = run_command(KESTU_EXPORT_BINARY, {"--json", several});
  EXPECT_EQ(export_one.err + export_several.err, "");
  EXPECT_EQ(export_one.out, export_several.out);
  EXPECT_EQ(std::count(export_one.out.begin(), export_one.out.end(), '\n'), 1 + 8 + 40 + 240);
}

// Read back by Python's own readers, the export is the tree: names in
// UTF-8 from code page 437, sizes past 4 GiB, a directory without files,
// a symbolic link as a file of its own size; with a names file beside the
// listing also the host names, disk usage (none for the sparse file) and
// links (two for a hard link) that stat gives.
TEST_F(KeptListingTest, ExportReadByCsvAndJsonModulesMatchesTheTree) {
  tree.file("readme.txt", 10, {2026, 12, 25, 11, 49, 30});
  tree.file("caf\xC3\xA9.txt", 20, {1999, 12, 31, 23, 59, 0});
  tree.file("DOS/FORMAT.COM", 5LL << 30);
  tree.file("DOS/UTIL/OLD/x.dat", 1, {2001, 2, 3, 4, 5, 6});
  std::filesystem::create_hard_link(tree.path("DOS/UTIL/OLD/x.dat"), tree.path("DOS/UTIL/y.dat"));
  tree.dir("EMPTY");
  tree.symlink("DOS/link", "FORMAT.COM");
  const std::string listing = keep_listing("LISTING.TXT");
  for (const bool with_names : {false, true}) {
    SCOPED_TRACE(with_names ? "with names" : "without names");
    if (with_names) make_names_file(listing);
    DriveRun check = plan({EXPORT_CHECK_SCRIPT, drive.path(), listing, KESTU_EXPORT_BINARY});
    if (with_names) check.arguments.push_back("--names");
    check.binary = "/usr/bin/python3";
    const RunResult result = run_piped(check, std::nullopt);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

// Whatever cannot be read ends either command with one line naming the
// listing and the line, and status 2; a listing cut short is read, with a
// warning that says so.
TEST_F(KeptListingTest, BrokenAndCutShortListingsAndCommandLines) {
  tree.file("COMMAND.COM", 512);
  const std::string good = keep_listing("GOOD.TXT");
  const std::string text = read_file(good);
  const std::string broken = kept / "BROKEN.TXT";
  write_file(broken, text.substr(0, text.find("001\t")) + "Volume in drive C is KESTU\r\n" + text.substr(text.find("001\t")));
  const std::string cut = kept / "CUT.TXT";
  write_file(cut, text.substr(0, text.find("COMMAND.COM") + 4));
  const std::string not_a_line = "neither a directory header, a file line nor the grand total: 'Volume in drive C is KESTU'";
  struct Case {
    const char* binary;
    std::vector<std::string> arguments;
    std::string err;
    int exit_status;
  };
  const Case cases[] = {
      {KESTU_DIFF_BINARY, {good, broken}, "kestu-diff: " + broken + ": line 5: " + not_a_line + "\n", 2},
      {KESTU_EXPORT_BINARY, {broken}, "kestu-export: " + broken + ": line 5: " + not_a_line + "\n", 2},
      {KESTU_EXPORT_BINARY, {good, "-x"}, "kestu-export: unknown option -x\nUsage: kestu-export [--csv | --json] LISTING   (kestu-export --help tells more)\n", 2},
      {KESTU_DIFF_BINARY, {good}, "kestu-diff: one listing too few\nUsage: kestu-diff [--csv] [--aliases] [--ignore-time] OLD NEW   "
                            "(kestu-diff --help tells more)\n", 2},
      {KESTU_DIFF_BINARY, {good, kept / "MISSING.TXT"}, "kestu-diff: " + kept / "MISSING.TXT" + ": No such file or directory\n", 2},
      {KESTU_DIFF_BINARY, {good, cut}, "kestu-diff: " + cut + ": line 5: cut short here: the listing has no grand-total line\n", 1},
      {KESTU_EXPORT_BINARY, {cut}, "kestu-export: " + cut + ": line 5: cut short here: the listing has no grand-total line\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult result = run_command(c.binary, c.arguments);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.exit_status);
    if (c.exit_status == 2) {
      EXPECT_EQ(result.out, "");
    }
  }
  EXPECT_EQ(run_command(KESTU_EXPORT_BINARY, {cut}).out,
            crlf("kind,path,name,size,time,subtree_total,files,host_name,host_path,disk_usage,links\n"
                 "directory,C:\\,ROOT,0,,0,0,,,,\n"));
}

// Given as -, a listing is read from standard input, a pipe here, as it
// is read from a file; one listing cannot be both of kestu-diff's.
TEST_F(KeptListingTest, ListingsFromStandardInput) {
  tree.file("COMMAND.COM", 512);
  const std::string old_listing = keep_listing("OLD.TXT");
  tree.file("DOS/FORMAT.COM", 1000);
  const std::string new_listing = keep_listing("NEW.TXT");
  const std::string broken = kept / "BROKEN.TXT";
  write_file(broken, crlf("\n\nROOT        \t 0000000\n<>" + std::string(52, '-') + "\noops\n\n\n\nTOTAL BYTES => 0"));
  struct Case {
    const char* binary;
    std::vector<std::string> arguments;
    std::string input;          // the listing piped in
    std::vector<std::string> as_files;  // the same run with the listing named
    std::string err;
    int exit_status;
  };
  const Case cases[] = {
      {KESTU_EXPORT_BINARY, {"-"}, new_listing, {new_listing}, "", 0},
      {KESTU_EXPORT_BINARY, {"--json", "-"}, new_listing, {"--json", new_listing}, "", 0},
      {KESTU_DIFF_BINARY, {"-", new_listing}, old_listing, {old_listing, new_listing}, "", 1},
      {KESTU_DIFF_BINARY, {"--csv", old_listing, "-"}, new_listing, {"--csv", old_listing, new_listing}, "", 1},
      {KESTU_DIFF_BINARY, {"-", "-"}, old_listing, {},
       "kestu-diff: OLD and NEW cannot both be standard input (-): it holds one listing\n", 2},
      {KESTU_EXPORT_BINARY, {"-"}, broken, {},
       "kestu-export: standard input: line 5: neither a directory header, a file line nor the grand total: 'oops'\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    DriveRun run = plan(c.arguments);
    run.binary = c.binary;
    const RunResult result = run_piped(run, read_file(c.input));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.out, c.as_files.empty() ? "" : run_command(c.binary, c.as_files).out);
  }
}

TEST_F(KeptListingTest, HelpAndVersion) {
  for (const char* binary : {KESTU_DIFF_BINARY, KESTU_EXPORT_BINARY}) {
    const std::string name = std::filesystem::path(binary).filename();
    SCOPED_TRACE(name);
    const RunResult version = run_command(binary, {"--version"});
    EXPECT_EQ(version.out, name + " " KESTU_VERSION "\n");
    const RunResult help = run_command(binary, {"--help"});
    EXPECT_TRUE(help.out.starts_with("Usage: " + name)) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(help.exit_status, 0);
  }
}

// Under any limit on memory kestu-diff ends as it ends on any trouble, in
// its own words and with status 2, whatever runs short (the C++ library's
// strings and vectors too), or it compares the listings as it does without
// a limit: never another program's message, never an abort.
TEST_F(KeptListingTest, DiffOutOfMemoryEndsAsOnAnyTrouble) {
  constexpr rlim_t kKiB = 1024;
  constexpr int kCantLoad = 127;  // too little even to load the program
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 100; ++f)
      tree.file("D" + std::to_string(d) + "/file number " + std::to_string(f) + ".txt", d + f);
  const std::string old_listing = keep_listing("OLD.TXT");
  tree.file("D0/one more.txt", 1);
  const std::string new_listing = keep_listing("NEW.TXT");
  DriveRun diff = plan({old_listing, new_listing});
  diff.binary = KESTU_DIFF_LIMITABLE_BINARY;
  const RunResult unlimited = run_piped(diff, std::nullopt);
  ASSERT_EQ(unlimited.exit_status, 1) << unlimited.err;
  bool has_run_out = false;
  for (rlim_t limit = 2048 * kKiB; limit <= 256 * 1024 * kKiB; limit += 32 * kKiB) {
    SCOPED_TRACE(std::to_string(limit / kKiB) + " KiB");
    diff.limits = {{RLIMIT_AS, limit}};
    const RunResult result = run_piped(diff, std::nullopt);
    ASSERT_EQ(result.setup_error, "");
    if (result.exit_status == kCantLoad) continue;
    if (result.exit_status != kExitTroubleStatus) {
      EXPECT_EQ(result.exit_status, unlimited.exit_status);
      EXPECT_EQ(result.err, unlimited.err);
      EXPECT_EQ(result.out, unlimited.out);
      break;
    }
    has_run_out = true;
    for (std::size_t at = 0; at < result.err.size(); at = result.err.find('\n', at) + 1)
      ASSERT_EQ(result.err.compare(at, 12, "kestu-diff: "), 0) << result.err;
  }
  EXPECT_TRUE(has_run_out) << "no limit was too small for it";
}

// A listing much larger than a pipe holds, into head: the export ends
// quietly when head does, as a broken pipe ends the tools before it.
TEST_F(KeptListingTest, ExportIntoHeadEndsQuietly) {
  std::string listing = "\r\n\r\nROOT        \t 0000000\r\n<>" + std::string(52, '-') + "\r\n";
  for (int number = 1; number <= 20000; ++number) {
    char line[64];
    std::snprintf(line, sizeof line, "%.3d\tF%d.TXT\t000000\t 1:00am   Jan 01, 2000\r\n", number, number);
    listing += line;
  }
  const std::string big = kept / "BIG.TXT";
  write_file(big, listing + "\r\n\r\n\r\nTOTAL BYTES => 0");
  DriveRun pipeline = plan({"-c", std::string(KESTU_EXPORT_BINARY) + " \"$1\" | head -n 2; echo \"${PIPESTATUS[0]}\" >&2",
                            "bash", big});
  pipeline.binary = "/bin/bash";
  const RunResult result = run_piped(pipeline, std::nullopt);
  EXPECT_EQ(result.out,
            "kind,path,name,size,time,subtree_total,files,host_name,host_path,disk_usage,links\r\n"
            "directory,C:\\,ROOT,0,,0,20000,,,,\r\n");
  EXPECT_EQ(result.err, "141\n");  // SIGPIPE, and not a word
}

// A name of a DOS listing may hold any byte; on a terminal its control
// bytes show as the pictures DOS showed, never as orders to the terminal.
TEST_F(KeptListingTest, NamesNeverDriveATerminal) {
  const std::string rule = "<>" + std::string(52, '-');
  const std::string empty = kept / "EMPTY.TXT";
  write_file(empty, "\r\n\r\nROOT        \t 0000000\r\n" + rule + "\r\n\r\n\r\n\r\nTOTAL BYTES => 0");
  const std::string odd = kept / "ODD.TXT";
  write_file(odd, "\r\n\r\nROOT        \t 0000001\r\n" + rule +
                      "\r\n001\tA\x1B[2JB.TXT \t000001\t 1:00am   Jan 01, 2000\r\n\r\n\r\n\r\nTOTAL BYTES => 1");
  const struct {
    const char* binary;
    std::vector<std::string> arguments;
  } commands[] = {
      {KESTU_DIFF_BINARY, {empty, odd}},
      {KESTU_DIFF_BINARY, {"--csv", empty, odd}},
      {KESTU_EXPORT_BINARY, {odd}},
  };
  // On a terminal each shows the name as shown, and no escape byte.
  const auto check_on_terminal = [&](const std::string& shown) {
    for (const auto& command : commands) {
      SCOPED_TRACE(::testing::PrintToString(command.arguments));
      DriveRun run = plan(command.arguments);
      run.binary = command.binary;
      TerminalSession session;
      std::string error;
      ASSERT_TRUE(session.start(run, &error)) << error;
      const RunResult result = session.finish();
      EXPECT_EQ(result.out.find('\x1B'), std::string::npos) << result.out;
      EXPECT_NE(result.out.find(shown), std::string::npos) << result.out;
    }
  };
  check_on_terminal("A\xE2\x86\x90[2JB.TXT");
  // Into a file or a pipe the CSV keeps the name's bytes as they are.
  EXPECT_NE(run_command(KESTU_EXPORT_BINARY, {odd}).out.find("A\x1B[2JB.TXT"), std::string::npos);

  // A host name of the names file shows what could move a terminal as \xHH.
  write_names_file(empty, "D\t.\t0\t2\t1:1\t0.000000000\n", 1);
  write_names_file(odd, "D\t.\t0\t2\t1:1\t0.000000000\nF\ta\\x1b[2Jb.txt\t0\t1\t1:2\t946688400.000000000\n", 2);
  check_on_terminal("a\\x1b[2Jb.txt");
  EXPECT_NE(run_command(KESTU_EXPORT_BINARY, {odd}).out.find(",a\x1B[2Jb.txt,a\x1B[2Jb.txt,"), std::string::npos);
}

// Totals past 2^64 - 1, from a real survey of three sparse files of
// 2^63 - 1 bytes in one directory: the listing shows them whole, the
// sub-listing adds them exactly, and the companions read them back as they
// are, with nothing to warn of. Made on a tmpfs, which holds files that
// large (ext4 holds no more than 16 TiB).
TEST_F(KeptListingTest, TotalsPastSixtyFourBitsAreWholeEverywhere) {
  std::string shm_path = "/dev/shm/kestu-test-XXXXXX";
  if (mkdtemp(shm_path.data()) == nullptr) GTEST_SKIP() << "no /dev/shm to make files of 2^63 - 1 bytes in";
  const FixtureTree shm(shm_path);
  const int probe = open(shm.path("PROBE").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const bool holds_them = probe >= 0 && ftruncate(probe, INT64_MAX) == 0;
  if (probe >= 0) close(probe);
  unlink(shm.path("PROBE").c_str());
  if (!holds_them) {
    std::filesystem::remove_all(shm_path);
    GTEST_SKIP() << "/dev/shm holds no file of 2^63 - 1 bytes";
  }
  shm.file("SMALL.TXT", 5);
  for (const char* name : {"HUGE/A", "HUGE/B", "HUGE/C"}) shm.file(name, INT64_MAX);
  const auto run_in_shm = [&](const char* binary, std::vector<std::string> arguments,
                              std::optional<std::string> input = std::nullopt) {
    DriveRun run_plan = plan(std::move(arguments));
    run_plan.drive_host_path = shm_path;
    run_plan.binary = binary;
    return run_piped(run_plan, input);
  };
  const std::string huge = "27670116110564327421";  // 3 * (2^63 - 1)
  const RunResult listed = run_in_shm("", {"LIST.TXT"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.exit_status, 0);
  const std::string listing = read_file(shm.path("LIST.TXT"));
  EXPECT_NE(listing.find("\r\n\r\nHUGE        \t " + huge + "\r\n"), std::string::npos) << listing;
  EXPECT_TRUE(listing.ends_with("\r\n\r\n\r\nTOTAL BYTES => 27670116110564327426")) << listing;

  const RunResult sublisting = run_in_shm("", {"LIST.TXT", "-n", "HUGE"}, std::string("N\n"));
  EXPECT_NE(sublisting.out.find("\nTOTAL of all 'HUGE' =>  " + huge + "\n"), std::string::npos)
      << sublisting.out;
  const RunResult exported = run_in_shm(KESTU_EXPORT_BINARY, {"LIST.TXT"});
  EXPECT_EQ(exported.err, "");
  EXPECT_EQ(exported.exit_status, 0);
  EXPECT_NE(exported.out.find("directory,C:\\HUGE,HUGE," + huge + ",," + huge + ",3,,,,\r\n"),
            std::string::npos)
      << exported.out;
  EXPECT_NE(exported.out.find("directory,C:\\,ROOT,5,,27670116110564327426,1,,,,\r\n"), std::string::npos)
      << exported.out;
  const RunResult same = run_in_shm(KESTU_DIFF_BINARY, {"LIST.TXT", "LIST.TXT"});
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(same.exit_status, 0);
  std::filesystem::remove_all(shm_path);
}

}  // namespace
