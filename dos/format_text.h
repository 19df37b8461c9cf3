// printf formatting for text about to be written: on the stack when it is
// short, as nearly every line is, and on the heap, failure-checked, when not.
#pragma once

#include <cstdarg>
#include <cstddef>

inline constexpr std::size_t kShortTextSize = 512;

class FormattedText {
 public:
  FormattedText(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  ~FormattedText();
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  // The text, NUL-terminated; null when the memory for a long one was refused.
  const char* data() const { return text_; }
  std::size_t size() const { return length_; }

 private:
  char short_text_[kShortTextSize];
  char* long_text_ = nullptr;  // from the heap, when the text is longer
  const char* text_ = nullptr;
  std::size_t length_ = 0;
};
