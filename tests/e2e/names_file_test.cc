// The names file beside a listing, KESTU_NAMES=1: against the drive itself,
// a record for every header and file line of the listing, in its order, each
// host name (of any bytes), disk usage, link count and identity and time to
// the nanosecond as lstat has them, the listing's digest last; the listing
// byte for byte what it is without; none for standard output; and a names
// file of an earlier run removed where the listing comes without one.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "base/sha256.h"
#include "e2e/drive_test.h"

#ifndef KESTU_EXPORT_BINARY
#error "KESTU_EXPORT_BINARY must name the kestu-export under test"
#endif

namespace {

const std::vector<std::string> kNamesAsked = {"KESTU_NAMES=1"};

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
    fields.push_back(line.substr(at, tab - at));
  fields.push_back(line.substr(at));
  return fields;
}

// A name or path as the names file holds it, made bytes again.
std::string unescaped(const std::string& field) {
  std::string bytes;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '\\') {
      bytes += field[at];
    } else if (field.compare(at, 2, "\\\\") == 0) {
      bytes += '\\';
      ++at;
    } else {
      EXPECT_EQ(field.compare(at, 2, "\\x"), 0) << field;
      bytes += static_cast<char>(std::stoi(field.substr(at + 2, 2), nullptr, 16));
      at += 3;
    }
  }
  return bytes;
}

std::string sha256_of(const std::string& bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  return sha256_hex(sha.finish());
}

std::string mtime_of(const struct stat& info) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(info.st_mtim.tv_sec),
                info.st_mtim.tv_nsec);
  return text;
}

class NamesFileTest : public DriveTest {
 protected:
  RunResult run_named(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = kNamesAsked) const {
    DriveRun named = plan(arguments);
    named.environment = environment;
    RunResult result = run_piped(named, std::nullopt);
    EXPECT_EQ(result.setup_error, "");
    return result;
  }

  // Checks every record of names against the drive and against listing: a D
  // record for each header, then an F record for each of its file lines.
  void expect_names_of_tree(const std::string& names, const std::string& listing) const {
    std::istringstream lines(names);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "KESTU-NAMES\t1");
    std::vector<int> files_per_directory;  // from the names file
    std::string dir_path;
    std::size_t records = 0;
    while (std::getline(lines, line) && !line.starts_with("END\t")) {
      const std::vector<std::string> fields = fields_of(line);
      ASSERT_EQ(fields.size(), 6u) << line;
      ++records;
      const std::string host_path =
          fields[0] == "D" ? (fields[1] == "." ? "" : unescaped(fields[1]))
                           : (dir_path.empty() ? "" : dir_path + "/") + unescaped(fields[1]);
      if (fields[0] == "D") {
        dir_path = host_path;
        files_per_directory.push_back(0);
      } else {
        ASSERT_EQ(fields[0], "F") << line;
        ASSERT_FALSE(files_per_directory.empty());
        ++files_per_directory.back();
      }
      SCOPED_TRACE(host_path);
      struct stat info{};
      ASSERT_EQ(lstat(tree.path(host_path).c_str(), &info), 0);
      EXPECT_EQ(fields[2], std::to_string(info.st_blocks * 512));
      EXPECT_EQ(fields[3], std::to_string(info.st_nlink));
      EXPECT_EQ(fields[4], std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
      // The listing and its names file went into the root after the survey.
      if (!host_path.empty()) {
        EXPECT_EQ(fields[5], mtime_of(info));
      }
    }
    EXPECT_EQ(line, "END\t" + sha256_of(listing) + "\t" + std::to_string(listing.size()) + "\t" +
                        std::to_string(records));
    EXPECT_FALSE(std::getline(lines, line)) << "after END: " << line;
    // The listing's headers and file lines, counted the same way.
    std::vector<int> lines_per_header;
    std::istringstream listed(listing);
    std::string previous;
    while (std::getline(listed, line)) {
      if (line.starts_with("<>")) lines_per_header.push_back(0);
      else if (!lines_per_header.empty() && line.size() > 4 && line[3] == '\t') ++lines_per_header.back();
    }
    EXPECT_EQ(files_per_directory, lines_per_header);
  }
};

// Host names of every byte but "/" (and NUL, which none can hold), in a
// directory whose own name needs escaping; a file hard-linked in two
// directories; a sparse file; a link, an empty directory, a time before the
// epoch to the nanosecond.
TEST_F(NamesFileTest, EveryRecordIsWhatTheHostHas) {
  for (int byte = 1; byte < 256; ++byte)
    if (byte != '/') tree.file("bytes\tand\\more\xff/n" + std::string(1, static_cast<char>(byte)), byte);
  tree.text("letters/letter to council.txt", "Dear council,\n");
  ASSERT_EQ(link(tree.path("letters/letter to council.txt").c_str(),
                 tree.path("copy of the council letter.txt").c_str()),
            0);
  tree.file("disk.img", 5LL << 30);
  tree.symlink("link", "disk.img");
  tree.dir("empty/deeper/deepest");
  const timespec half_before_epoch[2] = {{0, UTIME_OMIT}, {-1, 500000001}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.path("letters").c_str(), half_before_epoch, 0), 0);

  const RunResult result = run_named({"LIST.TXT"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  const std::string names = read_file(tree.path("LIST.TXT.names"));
  const std::string listing = read_file(tree.path("LIST.TXT"));
  expect_names_of_tree(names, listing);
  EXPECT_NE(names.find("\nD\tbytes\\x09and\\\\more\\xff\t"), std::string::npos);
  EXPECT_NE(names.find("\t-1.500000001\n"), std::string::npos);
  EXPECT_NE(names.find("\nD\tempty/deeper/deepest\t"), std::string::npos);

  // The listing is what it is without names, byte for byte.
  const TempDir aside;
  for (const char* name : {"LIST.TXT", "LIST.TXT.names"})
    std::filesystem::rename(tree.path(name), aside / name);
  EXPECT_EQ(run_named({"LIST.TXT"}, {}).exit_status, 0);
  EXPECT_EQ(read_file(tree.path("LIST.TXT")), listing);
  EXPECT_FALSE(std::filesystem::exists(tree.path("LIST.TXT.names")));
}

// The commands that read kept listings take the names file as written: its
// host paths, disk usage and links as stat has them, without a word.
TEST_F(NamesFileTest, TheCommandsThatReadListingsTakeIt) {
  tree.text("docs/letter to council.txt", "Dear council,\n");
  ASSERT_EQ(link(tree.path("docs/letter to council.txt").c_str(), tree.path("copy.txt").c_str()), 0);
  tree.file("vm/disk.img", 1LL << 30);
  ASSERT_EQ(run_named({"LIST.TXT"}).exit_status, 0);
  DriveRun export_csv = plan({"--csv", tree.path("LIST.TXT")});
  export_csv.binary = KESTU_EXPORT_BINARY;
  const RunResult exported = run_piped(export_csv, std::nullopt);
  EXPECT_EQ(exported.err, "");
  EXPECT_EQ(exported.exit_status, 0);
  std::istringstream rows(exported.out);
  std::string row;
  ASSERT_TRUE(std::getline(rows, row));
  if (row.ends_with('\r')) row.pop_back();  // CSV lines end in CR LF
  EXPECT_TRUE(row.ends_with(",host_name,host_path,disk_usage,links")) << row;
  int files = 0;
  while (std::getline(rows, row)) {
    if (!row.starts_with("file,")) continue;
    if (row.ends_with('\r')) row.pop_back();
    std::vector<std::string> columns;
    std::istringstream fields(row);
    for (std::string field; std::getline(fields, field, ',');) columns.push_back(field);
    ASSERT_EQ(columns.size(), 11u) << row;
    SCOPED_TRACE(columns[8]);
    struct stat info{};
    ASSERT_EQ(lstat(tree.path(columns[8]).c_str(), &info), 0);
    EXPECT_EQ(columns[9], std::to_string(info.st_blocks * 512));
    EXPECT_EQ(columns[10], std::to_string(info.st_nlink));
    ++files;
  }
  EXPECT_EQ(files, 3);
}

// Names are asked for by KESTU_NAMES=1 alone, and only a listing file has a
// names file; the listing is the same either way.
TEST_F(NamesFileTest, OnlyBesideAListingFileAndOnlyWhenAsked) {
  tree.file("COMMAND.COM", 512);
  const RunResult console = run_named({});
  EXPECT_EQ(console.err, "KESTU: no names file for a listing to standard output\n");
  EXPECT_EQ(console.exit_status, 0);
  EXPECT_EQ(console.out, run_named({}, {}).out);

  const RunResult odd = run_named({"LIST.TXT"}, {"KESTU_NAMES=yes"});
  EXPECT_EQ(odd.err, "KESTU: KESTU_NAMES=yes asks for nothing: 1 asks for a names file, 0 for none\n");
  EXPECT_EQ(odd.exit_status, 0);
  for (const char* none : {"KESTU_NAMES=0", "KESTU_NAMES="}) {
    const RunResult plain = run_named({"LIST.TXT"}, {none});
    EXPECT_EQ(plain.err, "");
  }
  EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "LIST.TXT"}));

  const RunResult sublisting = run_named({"-n", "COM"});
  EXPECT_EQ(sublisting.exit_status, 0);
  EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "LIST.TXT"}));
}

// A listing written without names leaves no names file of an earlier run
// beside it, which would no longer belong to it; a file of that name that
// is no names file stays, and keeps a names file from being written.
TEST_F(NamesFileTest, AnEarlierNamesFileGoesWithTheListingItBelongedTo) {
  tree.file("COMMAND.COM", 512);
  EXPECT_EQ(run_named({"LIST.TXT"}).exit_status, 0);
  ASSERT_TRUE(std::filesystem::exists(tree.path("LIST.TXT.names")));
  EXPECT_EQ(run_named({"LIST.TXT"}, {}).exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(tree.path("LIST.TXT.names")));

  tree.text("LIST.TXT.names", "my own notes\n");
  EXPECT_EQ(run_named({"LIST.TXT"}, {}).exit_status, 0);
  EXPECT_EQ(read_file(tree.path("LIST.TXT.names")), "my own notes\n");
  const std::string listing = read_file(tree.path("LIST.TXT"));
  const RunResult refused = run_named({"LIST.TXT"});
  EXPECT_EQ(refused.err,
            "KESTU: LIST.TXT.names is neither empty nor a names file: it is left as it is\n");
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(read_file(tree.path("LIST.TXT.names")), "my own notes\n");
  EXPECT_EQ(read_file(tree.path("LIST.TXT")), listing);
}

// The variable kestu-dir hands its directories over in means nothing in a
// run of kestu alone: said, and the listing goes where it always does.
TEST_F(NamesFileTest, AStrayHandoverFromKestuDirIsIgnored) {
  tree.file(".cache/thumb", 1);
  const RunResult result = run_named({"LIST.TXT"}, {"KESTU_DIR_HANDOVER=1 3:1:1 3:1:1 1"});
  EXPECT_EQ(result.err, "KESTU: KESTU_DIR_HANDOVER is kestu-dir's own: ignored\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(tree.path("LIST.TXT")).find("CACHE"), std::string::npos);
}

}  // namespace
