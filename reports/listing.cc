// The listing: a header with the byte total of every directory, then its
// files one numbered line each, in the order the survey found them.
#include "reports/listing.h"

#include <string>

#include "dos/std_output.h"
#include "reports/file_line.h"

namespace {

constexpr char kRootName[] = "ROOT";

const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// DOS never writes month 0 or 13-15; should a file carry one, it shows as this.
constexpr char kUnknownMonth[] = "???";

void print_top_header(const char* name, long total) {
  std_printf("\n\n%-12s\t% .7ld\n<>----------------------------------------------------\n",
             name, total);
}

void print_deeper_header(const std::string& display_path, long total) {
  std_printf("\n\n%s\t% .7ld\n<><>--------------------------------------------------\n",
             display_path.c_str(), total);
}

void print_file_line(int number, const FindEntry& entry) {
  int hour = entry.write_time >> 11;
  const int minute = (entry.write_time >> 5) & 0x3F;
  // A 12-hour clock: midnight is 12am, noon 12pm; the hours 24-31 that DOS
  // never writes fall through to 12-19pm.
  const char* suffix = hour >= 12 ? "pm" : "am";
  if (hour == 0) hour = 12;
  else if (hour > 12) hour -= 12;
  const int day = entry.write_date & 0x1F;
  const unsigned month = (entry.write_date >> 5) & 0x0F;
  const int year = (entry.write_date >> 9) + 1980;
  const char* month_name = month >= 1 && month <= 12 ? month_names[month - 1] : kUnknownMonth;
  char line[kFileLineSize];
  const std::size_t length = format_file_line(
      line, {number, entry.name, static_cast<long>(entry.size), hour, minute, suffix,
             month_name, day, year});
  std_write(line, length);
}

// The display path of a deeper directory: cut back to the common ancestor of
// the previous header, then the new name; DOS->UTIL->OLD then DOS->GAMES.
void extend_display_path(std::string* display_path, unsigned last_depth, const DirRecord& dir) {
  if (last_depth >= dir.depth) {
    for (unsigned cuts = last_depth - dir.depth + 1; cuts > 0; --cuts) {
      const std::size_t arrow = display_path->rfind('>');
      if (arrow == std::string::npos) break;
      display_path->erase(arrow);
    }
    display_path->append(">");
  } else if (last_depth > 1) {
    display_path->append("->");
  }
  display_path->append(dir.entry.name);
}

}  // namespace

void print_listing(const FileRecord* file_head, double* grand_total) {
  const DirRecord* dir = dir_list_head;
  const FileRecord* file = file_head;
  print_top_header(kRootName, static_cast<long>(dir->entry.size));
  *grand_total += static_cast<double>(dir->entry.size);
  std::string display_path = std::string(kRootName) + "->";
  unsigned last_depth = 0;

  while (dir != nullptr) {
    for (std::size_t number = 1; number < dir->file_count; ++number) {
      print_file_line(static_cast<int>(number), file->entry);
      file = file->next;
    }
    dir = dir->next;
    // The record with no successor is the list's empty spare: nothing to print.
    if (dir == nullptr || dir->next == nullptr) break;
    if (dir->depth == 1) {
      print_top_header(dir->entry.name, static_cast<long>(dir->entry.size));
      display_path = std::string(dir->entry.name) + "->";
      last_depth = 1;
    } else {
      extend_display_path(&display_path, last_depth, *dir);
      print_deeper_header(display_path, static_cast<long>(dir->entry.size));
      last_depth = dir->depth;
    }
    *grand_total += static_cast<double>(dir->entry.size);
  }
}

void print_grand_total(double grand_total) { std_printf("\n\n\nTOTAL BYTES => %.0f", grand_total); }
