// Host names kept beside a listing's DOS names: stored once per directory,
// matched by find --host and given as the host_path column; given to the
// add through its seam by a test, and read from the names file beside a
// listing.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "kept/catalog_add.h"
#include "kept/catalog_host_names.h"
#include "kept/catalog_find.h"
#include "kept/catalog_store.h"
#include "kept/companion_output.h"
#include "kept_listing.h"
#include "temp_dir.h"

namespace {

constexpr char kListing[] =
    "\r\n\r\nROOT        \t 0000012\r\n<>----------------------------------------------------\r\n"
    "001\tHOLIDA~1.JPE \t000005\t 1:07pm   Nov 02, 1993\r\n"
    "002\tNOTES.TXT    \t000007\t 1:07pm   Nov 02, 1993\r\n"
    "\r\n\r\nPHOTOS      \t 0000003\r\n<>----------------------------------------------------\r\n"
    "001\tCAT.JPE      \t000003\t 1:07pm   Nov 02, 1993\r\n"
    "\r\n\r\nTOTAL BYTES => 15";

bool give_host_names(const char*, int, const Listing& listing, ListingHostNames* names) {
  names->directory_paths = {"", "Photos"};
  names->file_names = {"Holiday at the sea.jpeg", "notes.txt", "cat.jpeg"};
  return listing.files.size() == 3;
}

// What find writes on standard output.
std::string find_output(const Catalog& catalog, const FindOptions& options, int* status) {
  TempDir out;
  const int file = ::open((out / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  flush_output();  // what the adds said goes where it belongs
  const int saved = dup(1);
  dup2(file, 1);
  *status = find_in_catalog(catalog, options);
  flush_output();
  dup2(saved, 1);
  close(saved);
  close(file);
  return read_file(out / "out");
}

TEST(CatalogHostNamesTest, FindHostMatchesHostPathsAndShowsThem) {
  TempDir work;
  write_file(work / "HOLIDAY.TXT", kListing);
  Catalog catalog;
  catalog.open(work / "catalog.db");
  ASSERT_TRUE(add_listing(&catalog, (work / "HOLIDAY.TXT").c_str(), {}, give_host_names));
  write_file(work / "PLAIN.TXT", std::string(kListing).replace(std::string(kListing).find("NOTES"), 5, "MEMOS"));
  ASSERT_TRUE(add_listing(&catalog, (work / "PLAIN.TXT").c_str(), {}, nullptr));

  int status = 0;
  FindOptions options;
  options.host = ".JPEG";
  options.format = FindFormat::kCsv;
  EXPECT_EQ(find_output(catalog, options, &status),
            "volume,date,path,name,size,time,host_path\r\n"
            "HOLIDAY,1993-11-02,C:\\HOLIDA~1.JPE,HOLIDA~1.JPE,5,1993-11-02T13:07,Holiday at the sea.jpeg\r\n"
            "HOLIDAY,1993-11-02,C:\\PHOTOS\\CAT.JPE,CAT.JPE,3,1993-11-02T13:07,Photos/cat.jpeg\r\n");
  EXPECT_EQ(status, 0);

  // A directory's host path matches its files; a listing without names has none.
  options.host = "photos/";
  options.format = FindFormat::kText;
  const std::string text = find_output(catalog, options, &status);
  EXPECT_NE(text.find("C:\\PHOTOS\\CAT.JPE  3 bytes, 1993-11-02 13:07  Photos/cat.jpeg\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("PLAIN"), std::string::npos) << text;

  // The DOS mask and the host text together; the DOS columns as ever where
  // a listing kept no names, with host_path empty.
  options.mask = ".TXT";
  options.host = "notes";
  options.format = FindFormat::kCsv;
  EXPECT_EQ(find_output(catalog, options, &status),
            "volume,date,path,name,size,time,host_path\r\n"
            "HOLIDAY,1993-11-02,C:\\NOTES.TXT,NOTES.TXT,7,1993-11-02T13:07,notes.txt\r\n");
  options.host = nullptr;
  options.mask = "MEMOS";
  EXPECT_EQ(find_output(catalog, options, &status),
            "volume,date,path,name,size,time,host_path\r\n"
            "PLAIN,1993-11-02,C:\\MEMOS.TXT,MEMOS.TXT,7,1993-11-02T13:07,\r\n");
  options.mask = nullptr;
  options.host = "no such name";
  find_output(catalog, options, &status);
  EXPECT_EQ(status, 1);
}

// The names file beside the listing, read as every command that reads kept
// listings reads it: the same host paths; another listing's is named and
// the listing added without them.
TEST(CatalogHostNamesTest, TheNamesFileBesideAListingGivesItsHostNames) {
  const std::vector<TestDirectory> drive = {
      {"ROOT",
       {{.name = "HOLIDA~1.JPE", .size = 5, .when = " 1:07pm   Nov 02, 1993", .host_name = "Holiday at the sea.jpeg"},
        {.name = "NOTES.TXT", .size = 7, .when = " 1:07pm   Nov 02, 1993"}}},
      {"PHOTOS", {{.name = "CAT.JPE", .size = 3, .when = " 1:07pm   Nov 02, 1993", .host_name = "cat.jpeg"}},
       "Photos"},
  };
  TempDir work;
  write_file(work / "HOLIDAY.TXT", kListing);
  write_file(work / "HOLIDAY.TXT.names", names_text(kListing, drive));
  write_file(work / "OTHER.TXT", std::string(kListing) + "\r\n");
  write_file(work / "OTHER.TXT.names", read_file(work / "HOLIDAY.TXT.names"));
  Catalog catalog;
  catalog.open(work / "catalog.db");
  ASSERT_TRUE(add_listing(&catalog, (work / "HOLIDAY.TXT").c_str(), {}, read_listing_host_names));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(add_listing(&catalog, (work / "OTHER.TXT").c_str(), {}, read_listing_host_names));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kestu: " + work / "OTHER.TXT.names" + ": does not match " + work / "OTHER.TXT" +
                "; going on without names\n");

  int status = 0;
  FindOptions options;
  options.host = ".JPEG";
  options.format = FindFormat::kCsv;
  EXPECT_EQ(find_output(catalog, options, &status),
            "volume,date,path,name,size,time,host_path\r\n"
            "HOLIDAY,1993-11-02,C:\\HOLIDA~1.JPE,HOLIDA~1.JPE,5,1993-11-02T13:07,Holiday at the sea.jpeg\r\n"
            "HOLIDAY,1993-11-02,C:\\PHOTOS\\CAT.JPE,CAT.JPE,3,1993-11-02T13:07,Photos/cat.jpeg\r\n");
}

}  // namespace
