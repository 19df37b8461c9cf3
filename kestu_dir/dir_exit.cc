// kestu-dir's own ends: the text written whole, then the exit.
#include "kestu_dir/dir_exit.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "base/format_text.h"
#include "base/handle_io.h"

void end_dir_run(int handle, std::string_view text, int status) {
  write_all(handle, text.data(), text.size());  // nowhere left to tell a failed write
  std::exit(status);
}

void fail_dir(int status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const MessageText message(format, args);
  va_end(args);
  const std::string_view text = message.data() != nullptr ? message.data() : "out of memory";
  end_dir_run(STDERR_FILENO, "kestu-dir: " + std::string(text) + "\n", status);
}
