// Tests of the names file's reader: each entry's host name, path and facts,
// every byte of a host name through its escapes, and the names files it
// refuses (another listing's, malformed, cut short, of a newer version),
// each with the one line a companion then writes.
#include "kept/listing_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kept/companion.h"
#include "kept_listing.h"
#include "temp_dir.h"

namespace {

// The date column of one listing entry. It need not agree with that entry's host time, so the
// facts expected below can only come from the names file.
const char kEvening[] = " 9:00pm   Jan 02, 2025";

// Four directories and four files, hence eight records in the names file. Fields left out take the
// builder's defaults: README.TXT becomes readme.txt with 4096 bytes on disk, one link and identity
// 1:1000. Inode 77 is given to two files in different directories, so a shared identity has to
// pass through unchanged. DOCS has no files of its own but has a directory below it. The tests
// below count on this order and on these very names.
const std::vector<TestDirectory> kDrive = {
    {"ROOT",
     {{.name = "README.TXT", .size = 10},
      {.name = "LETTER~1.TXT", .size = 20, .when = kEvening, .host_name = "letter to council.txt",
       .mtime_seconds = -1, .mtime_nanos = 500000000, .inode = 77, .disk_usage = 0, .links = 2}}},
    {"DOCS", {}, "Docs"},
    {"DOCS->OLDLET~1", {{.name = "CAF_.TXT", .size = 3, .host_name = "caf\xC3\xA9.txt"}}, "Docs/old letters"},
    {"GAMES", {{.name = "TETRIS.EXE", .size = 5000, .inode = 77}}},
};

// What one call of parse produced. The listing and names sit behind pointers, so the result can be
// returned by value without copying either.
struct Parsed {
  std::unique_ptr<Listing> listing = std::make_unique<Listing>();
  std::unique_ptr<ListingNames> names = std::make_unique<ListingNames>();
  bool is_read = false;
  // The braces matter because kind has no default of its own; it starts as kMalformed, the zero
  // value, and says something only when is_read is false.
  NamesFault fault{};
};

// Takes digest and length from the text in memory, since parse hands the listing to its reader as
// text and writes only the names file to disk.
ListingBytes bytes_of(const std::string& text) {
  Sha256 sha;
  sha.add(text.data(), text.size());
  return {sha.finish(), text.size()};
}

// Runs the reader on a real file because it takes an open handle. The temporary directory is
// declared first, so it outlives the handle, which is closed before the function returns.
Parsed parse(const std::string& listing, const std::string& names) {
  TempDir dir;
  write_file(dir / "L.TXT.names", names);
  Parsed parsed;
  read_listing_text(listing, parsed.listing.get());
  const int handle = open((dir / "L.TXT.names").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(handle, 0);
  parsed.is_read = parse_listing_names(handle, *parsed.listing, bytes_of(listing), parsed.names.get(), &parsed.fault);
  close(handle);
  // Holds for refusals too: is_present must not be left true when the reader returned false.
  EXPECT_EQ(parsed.is_read, parsed.names->is_present);
  return parsed;
}

// The nanoseconds are printed as a plain number without leading zeros, so this is no decimal
// fraction: a whole second ends in ".0" and 5 nanoseconds would end in ".5".
std::string facts_of(const HostEntry& entry) {
  return std::to_string(entry.disk_usage) + " " + std::to_string(entry.links) + " " + std::to_string(entry.device) +
         ":" + std::to_string(entry.inode) + " " + std::to_string(entry.mtime_seconds) + "." +
         std::to_string(entry.mtime_nanos);
}

// Every directory's host path and every file's, with their facts, in
// listing order.
std::vector<std::string> entries_of(const Listing& listing, const ListingNames& names) {
  std::vector<std::string> entries;
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    // A fresh string for each entry, because the path functions append to what is already there.
    std::string path;
    append_host_path(listing, names, d, &path);
    entries.push_back("D " + path + " " + facts_of(names.directories[d]));
    const ListedDirectory& directory = listing.directories[d];
    // A directory's files are one run of indices, and the same index serves the listing and the
    // names. With a file_count of 0 the loop does not run, so Docs yields its D line alone.
    for (std::uint32_t f = directory.first_file; f < directory.first_file + directory.file_count; ++f) {
      std::string file_path;
      append_host_file_path(listing, names, d, f, &file_path);
      entries.push_back("F " + file_path + " " + facts_of(names.files[f]));
    }
  }
  return entries;
}

TEST(ListingNamesTest, GivesEachDirectoryAndFileItsHostPathAndFacts) {
  const std::string listing = listing_text(kDrive);
  const Parsed parsed = parse(listing, names_text(listing, kDrive));
  ASSERT_TRUE(parsed.is_read);
  // The time -1.500000000 is half a second before the epoch: the seconds are rounded down to -1
  // and the nanoseconds count forward from there.
  EXPECT_EQ(entries_of(*parsed.listing, *parsed.names),
            (std::vector<std::string>{
                "D . 4096 2 1:1 0.0",
                "F readme.txt 4096 1 1:1000 946688400.0",
                "F letter to council.txt 0 2 1:77 -1.500000000",
                "D Docs 4096 2 1:2 0.0",
                "D Docs/old letters 4096 2 1:3 0.0",
                "F Docs/old letters/caf\xC3\xA9.txt 4096 1 1:1001 946688400.0",
                "D games 4096 2 1:4 0.0",
                "F games/tetris.exe 4096 1 1:77 946688400.0",
            }));
}

// Every byte a host name can hold (all but NUL and /) comes back as it was;
// the escapes are those of the format, and no others are read.
TEST(ListingNamesTest, KeepsEveryByteOfAHostNameThroughItsEscapes) {
  // The counter is an int, since an 8-bit one could not pass 0xFF to end the loop. In rising order
  // no UTF-8 lead byte is followed by a continuation byte, so the bytes from 0x80 up are all
  // malformed here and need escapes.
  std::string every_byte;
  for (int byte = 1; byte <= 0xFF; ++byte)
    if (byte != '/') every_byte.push_back(static_cast<char>(byte));
  const std::vector<TestDirectory> drive = {{"ROOT",
                                             {{.name = "ALL~1", .host_name = every_byte},
                                              {.name = "MIXED~1", .host_name = "a\\b\tc\xC3\xA9\xFF\x7F\xC2\x85"}}}};
  const std::string listing = listing_text(drive);
  const std::string names = names_text(listing, drive);
  // Shows both sides of the rule: the backslash, tab, stray 0xFF and 0x7F are escaped, while the
  // well-formed pairs C3 A9 and C2 85 stand as they are.
  EXPECT_NE(names.find("\nF\ta\\\\b\\x09c\xC3\xA9\\xff\\x7f\xC2\x85\t"), std::string::npos) << names;
  const Parsed parsed = parse(listing, names);
  ASSERT_TRUE(parsed.is_read);
  EXPECT_EQ(host_name(*parsed.names, parsed.names->files[0].name), every_byte);
  EXPECT_EQ(host_name(*parsed.names, parsed.names->files[1].name), "a\\b\tc\xC3\xA9\xFF\x7F\xC2\x85");

  struct Case {
    const char* escaped;
    bool is_read;
  };
  // An escape is accepted even for a byte that needs none, such as \x41, but it must have a small
  // x and two lower-case digits. NUL and the slash are refused even when escaped, as are empty,
  // "." and ".." for a file, and raw bytes that should have been escaped.
  const Case cases[] = {
      {"a\\x41", true},  {"a\\\\", true},  {"a\\x00", false}, {"a\\X41", false}, {"a\\x4A", false},
      {"a\\x4", false},  {"a\\", false},   {"a\\n", false},   {"a\\x2fb", false}, {"", false},
      {".", false},      {"..", false},    {"a\x01", false},  {"a\xFF", false},  {"a\x7F", false},
  };
  const std::vector<TestDirectory> one_file = {{"ROOT", {{.name = "A"}}}};
  const std::string one_listing = listing_text(one_file);
  const std::string good = names_text(one_listing, one_file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    std::string names_with = good;
    // Skips the two characters "F" and tab and replaces only the one-letter name. The listing's
    // digest and the record count stay right, so the name alone decides the result.
    names_with.replace(names_with.find("F\ta\t") + 2, 1, c.escaped);
    EXPECT_EQ(parse(one_listing, names_with).is_read, c.is_read);
  }
}

// The names file of kDrive, changed: each refusal with its kind and line.
TEST(ListingNamesTest, RefusesANamesFileOfAnotherListingOrMalformedOrCutShort) {
  const std::string listing = listing_text(kDrive);
  const std::string good = names_text(listing, kDrive);
  const std::size_t end_at = good.find("END\t");
  const std::string records = good.substr(0, end_at);
  const std::string end = good.substr(end_at);
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  std::vector<TestDirectory> grown = kDrive;
  grown[1].files.push_back({.name = "NEW.TXT", .size = 1});
  std::string other_digest = end;
  // Index 4 is the first character after "END" and its tab. Turning 0 into 1 and anything else
  // into 0 always changes the digest yet leaves it a valid digit, so the file is well-formed but
  // does not match.
  other_digest[4] = other_digest[4] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string names;
    NamesFault::Kind kind;
    std::uint64_t line;  // for kMalformed
  };
  const Case cases[] = {
      {"the digest of other bytes", records + other_digest, NamesFault::kNotMatching, 0},
      {"another length", with("\t" + std::to_string(listing.size()) + "\t", "\t1\t"), NamesFault::kNotMatching, 0},
      {"the names of a listing with a file more", names_text(listing_text(grown), grown), NamesFault::kNotMatching, 0},
      {"a file's record missing", with("F\treadme.txt\t4096\t1\t1:1000\t946688400.000000000\n", ""),
       NamesFault::kNotMatching, 0},
      {"a directory's record missing", with("D\tDocs\t4096\t2\t1:2\t0.000000000\n", ""), NamesFault::kNotMatching,
       0},
      {"a count of records that is not theirs", with("\t8\n", "\t9\n"), NamesFault::kNotMatching, 0},
      {"a path not below its parent's", with("D\tDocs/old letters", "D\tGames/old letters"),
       NamesFault::kNotMatching, 0},
      {"a root that is not .", with("D\t.\t", "D\troot\t"), NamesFault::kNotMatching, 0},
      {"no END record", records, NamesFault::kCutShort, 0},
      {"cut within a line", good.substr(0, good.size() - 3), NamesFault::kCutShort, 0},
      {"cut within the first line", "KESTU-NA", NamesFault::kCutShort, 0},
      {"empty", "", NamesFault::kCutShort, 0},
      {"a newer version", with("KESTU-NAMES\t1\n", "KESTU-NAMES\t2\n"), NamesFault::kNewerVersion, 0},
      {"version 0", with("KESTU-NAMES\t1\n", "KESTU-NAMES\t0\n"), NamesFault::kMalformed, 1},
      {"another magic word", with("KESTU-NAMES", "KESTU-NAMEZ"), NamesFault::kMalformed, 1},
      {"not a names file", "hello\n", NamesFault::kMalformed, 1},
      {"CR LF line ends", with("\n", "\r\n"), NamesFault::kMalformed, 1},
      {"a field missing", with("\t2\t1:2\t", "\t1:2\t"), NamesFault::kMalformed, 5},
      {"a field more", with("\t1:2\t0.000000000\n", "\t1:2\t0.000000000\tx\n"), NamesFault::kMalformed, 5},
      {"a disk usage that is no number", with("\t0\t2\t1:77", "\t-0\t2\t1:77"), NamesFault::kMalformed, 4},
      {"an identity without its colon", with("1:1000", "11000"), NamesFault::kMalformed, 3},
      {"a time without nine digits", with("-1.500000000", "-1.5"), NamesFault::kMalformed, 4},
      {"a record of no kind", with("F\ttetris.exe", "X\ttetris.exe"), NamesFault::kMalformed, 9},
      {"a file name with a /", with("F\treadme.txt", "F\tdocs/readme.txt"), NamesFault::kMalformed, 3},
      {"a line too long for its place", with("F\treadme.txt", "F\t" + std::string(20000, 'r')),
       NamesFault::kMalformed, 3},
      {"text after END", good + "F\tmore\n", NamesFault::kMalformed, 11},
      {"END of another form", with("\t8\n", "\t8\t0\n"), NamesFault::kMalformed, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = parse(listing, c.names);
    EXPECT_FALSE(parsed.is_read);
    EXPECT_EQ(parsed.fault.kind, c.kind);
    if (c.kind == NamesFault::kMalformed) {
      EXPECT_EQ(parsed.fault.line, c.line);
    }
    if (c.kind == NamesFault::kNewerVersion) {
      EXPECT_EQ(parsed.fault.version, 2u);
    }
  }
}

// As a companion reads a listing: names where they match, one line where
// they do not, nothing where there are none.
TEST(ListingNamesTest, ReadsTheNamesBesideAListingOrSaysInOneLineWhyNot) {
  TempDir dir;
  const std::string path = dir / "L.TXT";
  const std::string listing = listing_text(kDrive);
  write_file(path, listing);
  struct Case {
    const char* name;
    std::string names;  // "-": none
    bool is_read;
    std::string message;
  };
  const Case cases[] = {
      {"names that match", names_text(listing, kDrive), true, ""},
      {"none", "-", false, ""},
      {"another listing's", names_text(listing + "\r\n", kDrive), false,
       ": L.TXT.names: does not match " + path + "; going on without names\n"},
      {"malformed", "KESTU-NAMES\t1\nD\t.\n", false, ": L.TXT.names: line 2: malformed; going on without names\n"},
      {"cut short", "KESTU-NAMES\t1\n", false, ": L.TXT.names: cut short, without its END line; going on without names\n"},
      {"newer", "KESTU-NAMES\t7\n", false, ": L.TXT.names: version 7, newer than "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so that "-" really means no names file; on the first
    // round there is nothing to remove, and the result is ignored.
    std::remove((path + ".names").c_str());
    if (c.names != "-") write_file(path + ".names", c.names);
    Listing read;
    ListingNames names;
    ::testing::internal::CaptureStderr();
    read_listing_and_names(path.c_str(), &read, &names);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(names.is_present, c.is_read);
    // The listing itself must be read in full whatever becomes of its names file.
    EXPECT_EQ(read.files.size(), 4u);
    if (c.message.empty()) {
      EXPECT_EQ(message, "");
    } else {
      // The message gives the full path, so the directory is put in after the leading ": ".
      // Searching for a part leaves the program's name before it unchecked, and whatever follows
      // "newer than ".
      EXPECT_NE(message.find(c.message.substr(0, 2) + dir.path() + "/" + c.message.substr(2)), std::string::npos)
          << message;
      EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
    }
    EXPECT_EQ(names.files.size(), c.is_read ? 4u : 0u);
  }
}

}  // namespace
