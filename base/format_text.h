// printf formatting for text about to be written: on the stack when it is
// short, as nearly every line is, and on the heap, failure-checked, when not;
// and the formatting of every program's messages, whose names are shown so
// that they cannot drive the terminal.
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

// A message formatted as printf would, but for what it is given to show:
// each text of a %s or %c (a file's name, a path, a reason) is shown as
// show_host_text shows it, so that a name holding a line end or an escape
// sequence can neither break the message nor drive the terminal. The
// format's own words, line ends included, stay as written.
class MessageText {
 public:
  MessageText(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  ~MessageText();
  MessageText(const MessageText&) = delete;
  MessageText& operator=(const MessageText&) = delete;

  // The message, NUL-terminated; null when the memory for a long one was refused.
  const char* data() const { return is_refused_ ? nullptr : text_; }
  std::size_t size() const { return length_; }

 private:
  const char* append_conversion(const char* percent, va_list* args);
  void append_text(const char* directive, const char* text);
  void append(const char* text, std::size_t length, bool is_shown);
  bool reserve(std::size_t length);

  char short_text_[kShortTextSize];
  char* text_ = short_text_;  // short_text_, or a block of the heap once it is longer
  std::size_t capacity_ = kShortTextSize;
  std::size_t length_ = 0;
  bool is_refused_ = false;
};
