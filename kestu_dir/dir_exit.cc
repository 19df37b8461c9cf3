// kestu-dir's own ends: the text written whole, then the exit.
#include "kestu_dir/dir_exit.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/format_text.h"
#include "dos/handle_io.h"

namespace {

// A directory's name may hold any byte but "/" and NUL; shown as it is, a
// newline would break the message in two and an escape would drive the
// terminal.
std::string escaped(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      shown += code;
    }
  }
  return shown;
}

}  // namespace

void end_dir_run(int handle, std::string_view text, int status) {
  write_all(handle, text.data(), text.size());  // nowhere left to tell a failed write
  std::exit(status);
}

void fail_dir(int status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const FormattedText message(format, args);
  va_end(args);
  const std::string_view text = message.data() != nullptr ? message.data() : "out of memory";
  end_dir_run(STDERR_FILENO, "kestu-dir: " + escaped(text) + "\n", status);
}
