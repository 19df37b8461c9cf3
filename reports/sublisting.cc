// The sub-listing: the lines of a listing that hold a mask, the total of the
// first number on each of them, and the dialog that keeps them as NAME.lst.
#include "reports/sublisting.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/cp437.h"
#include "base/dos_text_file.h"
#include "base/format_text.h"
#include "base/process.h"
#include "dos/console.h"
#include "dos/dos_files.h"
#include "dos/std_output.h"
#include "format/listing_format.h"

int keep_listing = 0;

namespace {

constexpr std::size_t kLineSize = kLinePieceChars + 2;  // the DOS program's line buffer
constexpr std::size_t kLineReadCount = kLinePieceChars + 1;  // a piece, and its NUL
constexpr std::size_t kSaveNameChars = 8;
constexpr char kSaveExtension[] = ".lst";

// The listing this run wrote is read through the handle it was written
// with; one kept from before is opened by its name.
void open_listing(TextReader* listing, const char* listing_path, int listing_handle) {
  const bool is_open =
      listing_handle >= 0 ? listing->open_handle(listing_handle) : listing->open(listing_path);
  if (!is_open) fail("cannot read listing file %s: %s", listing_path, listing->error().c_str());
}

// Writes a report line to the console and to the sub-listing file alike.
void report(TextWriter* output, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report(TextWriter* output, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const FormattedText text(format, args);
  va_end(args);
  if (text.data() == nullptr) fail_for_memory();
  std_write_foreign(text.data(), text.size());
  output->write(text.data(), text.size());
}

// Writes a matching line as "%s" would, to the console and the sub-listing
// file alike; without formatting, since there may be millions of them.
void show_line(TextWriter* output, const char* line) {
  const std::size_t length = std::strlen(line);
  std_write_foreign(line, length);
  output->write(line, length);
}

bool is_yes(int key) { return dos_upper_key(key) == 'Y'; }

// Echoes and totals every line holding mask; line is left holding the last
// line of the listing, which for a listing of ours is its grand-total text.
// Lines that cannot hold the mask are passed over in bulk: a listing has
// millions of lines, and a mask picks out few of them.
ByteTotal select_lines(TextReader* listing, const char* mask, char* line, TextWriter* output) {
  ByteTotal total;
  char copy[kLineSize];
  for (;;) {
    listing->pass_lines_without(mask);
    if (!listing->read_line(line, kLineReadCount)) break;
    const char* match = std::strstr(line, mask);
    if (match == nullptr) continue;
    std::strcpy(copy, line);
    total.add(number_after_match(match));
    show_line(output, copy);
  }
  return total;
}

// The totals as "% 7.0f" and "% .0f" write them: after "=> ", the blank
// that stands for a total's sign, then its digits, the sub-total right
// aligned in 6 columns at least.
void write_totals(TextWriter* output, const char* mask, const ByteTotal& sublisting_total,
                  const ByteTotal& grand_total, const char* last_line) {
  char text[kTotalTextSize];
  report(output, "\nTOTAL of all '%s' =>  %6s\n", mask, sublisting_total.text(text));
  if (grand_total.is_positive())
    report(output, "\nTOTAL BYTES       =>  %s\n", grand_total.text(text));
  else
    report(output, "\n%s\n", last_line);
}

void tell_why_not_saved(const std::string& save_name, const std::string& error) {
  tell("cannot save %s: %s", save_name.c_str(), error.c_str());
}

// After the answer Y the old file is replaced in one step, so that it is
// never lost; when that fails it stays whole and the question comes again.
bool overwrite(const TempFile& output, const std::string& save_name) {
  std::string error;
  if (replace_by_temp_file(output, save_name.c_str(), &error)) return true;
  tell_why_not_saved(save_name, error);
  return false;
}

// Saves under the name typed; false when the save question is to come
// again. Only a file that has the name is offered to be overwritten: any
// other failure (a full disk, a directory of that name) is told, in place
// of the name prompt's line, as the question would take it.
bool save_as(const TempFile& output, const char* typed) {
  const std::string save_name = cp437_text_to_utf8(typed) + kSaveExtension;
  std::string error;
  const MoveResult moved = move_temp_file(output, save_name.c_str(), &error);
  if (moved == MoveResult::kMoved) return true;
  std_printf(" %*c\r", kQuestionWidth, '\b');
  if (moved == MoveResult::kFailed) {
    tell_why_not_saved(save_name, error);
    return false;
  }
  std::string shown_name = std::string(typed) + kSaveExtension;
  dos_upper(shown_name.data());
  std_printf("OVERWRITE the existing file (%s)? (Y/N) ", shown_name.c_str());
  return is_yes(read_key_with_echo()) && overwrite(output, save_name);
}

// Offers to keep the sub-listing as NAME.lst. The name is shown upper-cased
// as DOS would, but this host is case-sensitive, so the file operations use
// the name as typed (in the host's UTF-8): otherwise the overwrite would
// replace another file.
void save_dialog(const TempFile& output) {
  for (;;) {
    std_printf("\n\nWould you like to save the 'sub-listing' results? (Y/N) ");
    if (!is_yes(read_key_with_echo())) return;
    std_printf("\nEnter filename (8 max), no '.ext' -> ");
    char typed[kSaveNameChars + 1] = {};
    if (!read_console_line(typed, kSaveNameChars)) return;
    if (save_as(output, typed)) return;
  }
}

}  // namespace

void run_sublisting(const char* listing_path, int listing_handle, char* mask,
                    const ByteTotal& grand_total) {
  clear_screen();
  TextReader listing;
  open_listing(&listing, listing_path, listing_handle);
  const TempFile output_file = make_temp_file();
  if (output_file.handle < 0)
    fail("cannot create a temporary file for the sub-listing in %s", output_file.error.c_str());
  TextWriter output;
  if (!output.open_handle(output_file.handle))
    fail("cannot create %s: %s", output_file.host_path.c_str(), output.error().c_str());

  // The mask is typed in the host's UTF-8; the listing speaks the console's code page.
  utf8_text_to_cp437(mask);
  dos_upper(mask);
  char line[kLineSize] = {};
  const ByteTotal sublisting_total = select_lines(&listing, mask, line, &output);
  if (listing.failed())
    fail("cannot read listing file %s: %s", listing_path, listing.error().c_str());
  write_totals(&output, mask, sublisting_total, grand_total, line);
  if (!output.close())
    fail("cannot write %s: %s", output_file.host_path.c_str(), output.error().c_str());

  if (file_exists(output_file.host_path.c_str())) save_dialog(output_file);
  delete_file(output_file.host_path.c_str());
  std_printf("\n");
  if (!keep_listing) delete_file(listing_path);
  end_process(kExitOk);
}
