// printf formatting for text about to be written, with no allocation that
// could end the process when memory runs out.
#include "dos/format_text.h"

#include <cstdio>
#include <cstdlib>

#include "dos/memory.h"

FormattedText::FormattedText(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(short_text_, sizeof short_text_, format, args);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof short_text_) {
    text_ = short_text_;
    length_ = static_cast<std::size_t>(length);
  } else if (length >= 0) {
    long_text_ = static_cast<char*>(heap_reallocate(nullptr, static_cast<std::size_t>(length) + 1));
    if (long_text_ != nullptr) {
      std::vsnprintf(long_text_, static_cast<std::size_t>(length) + 1, format, again);
      text_ = long_text_;
      length_ = static_cast<std::size_t>(length);
    }
  }
  va_end(again);
}

FormattedText::~FormattedText() { std::free(long_text_); }
