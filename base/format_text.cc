// printf formatting for text about to be written, with no allocation that
// could end the process when memory runs out; and messages, each text given
// to one shown so that it cannot drive the terminal.
#include "base/format_text.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/cp437.h"
#include "base/memory.h"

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

// ---- Messages ----

namespace {

// The length modifiers of a conversion, which tell the type of its argument.
enum class ArgumentSize { kInt, kLong, kLongLong, kMax, kSize, kDifference, kLongDouble };

// One conversion of a message's format, as read from it: the conversion
// again, with any "*" replaced by the number it took.
struct Conversion {
  char directive[64];
  std::size_t length = 0;
  ArgumentSize size = ArgumentSize::kInt;
  char letter = '\0';  // 'd', 's', ...; '\0' where the format ends within it
};

void add_to_directive(Conversion* conversion, std::string_view text) {
  const std::size_t room = sizeof conversion->directive - 1 - conversion->length;
  const std::size_t length = text.size() < room ? text.size() : room;
  std::memcpy(conversion->directive + conversion->length, text.data(), length);
  conversion->length += length;
  conversion->directive[conversion->length] = '\0';
}

// Reads the digits of a width or a precision, or takes the number of a "*".
const char* read_number(const char* at, va_list* args, Conversion* conversion) {
  if (*at == '*') {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", va_arg(*args, int));
    add_to_directive(conversion, digits);
    return at + 1;
  }
  const char* end = at;
  while (*end >= '0' && *end <= '9') ++end;
  add_to_directive(conversion, std::string_view(at, static_cast<std::size_t>(end - at)));
  return end;
}

// Reads the conversion that begins with the '%' at percent; returns where
// the format goes on after it.
const char* read_conversion(const char* percent, va_list* args, Conversion* conversion) {
  const char* at = percent + 1;
  add_to_directive(conversion, "%");
  while (*at != '\0' && std::strchr("-+ #0", *at) != nullptr)
    add_to_directive(conversion, std::string_view(at++, 1));
  at = read_number(at, args, conversion);
  if (*at == '.') {
    add_to_directive(conversion, ".");
    at = read_number(at + 1, args, conversion);
  }
  const char* modifier = at;
  while (*at != '\0' && std::strchr("hlLjzt", *at) != nullptr) ++at;
  const std::string_view modifiers(modifier, static_cast<std::size_t>(at - modifier));
  add_to_directive(conversion, modifiers);
  if (modifiers == "l") conversion->size = ArgumentSize::kLong;
  else if (modifiers == "ll") conversion->size = ArgumentSize::kLongLong;
  else if (modifiers == "j") conversion->size = ArgumentSize::kMax;
  else if (modifiers == "z") conversion->size = ArgumentSize::kSize;
  else if (modifiers == "t") conversion->size = ArgumentSize::kDifference;
  else if (modifiers == "L") conversion->size = ArgumentSize::kLongDouble;
  if (*at == '\0') return at;
  conversion->letter = *at;
  add_to_directive(conversion, std::string_view(at, 1));
  return at + 1;
}

// The one value of a conversion, formatted as the format asks; the format
// is the checked one's own piece, so it matches the argument taken.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
int format_value(char* out, std::size_t size, const Conversion& conversion, T value) {
  return std::snprintf(out, size, conversion.directive, value);
}
#pragma GCC diagnostic pop

template <typename Signed, typename Unsigned>
int format_integer(char* out, std::size_t size, const Conversion& conversion, va_list* args) {
  if (std::strchr("di", conversion.letter) != nullptr)
    return format_value(out, size, conversion, static_cast<Signed>(va_arg(*args, Signed)));
  return format_value(out, size, conversion, static_cast<Unsigned>(va_arg(*args, Unsigned)));
}

// Formats the value of a conversion other than %s; its text is short.
int format_other(char* out, std::size_t size, const Conversion& conversion, va_list* args) {
  const char letter = conversion.letter;
  if (letter == 'c') return format_value(out, size, conversion, va_arg(*args, int));
  if (letter == 'p') return format_value(out, size, conversion, va_arg(*args, void*));
  if (std::strchr("fFeEgGaA", letter) != nullptr) {
    if (conversion.size == ArgumentSize::kLongDouble)
      return format_value(out, size, conversion, va_arg(*args, long double));
    return format_value(out, size, conversion, va_arg(*args, double));
  }
  switch (conversion.size) {
    case ArgumentSize::kLong: return format_integer<long, unsigned long>(out, size, conversion, args);
    case ArgumentSize::kLongLong:
      return format_integer<long long, unsigned long long>(out, size, conversion, args);
    case ArgumentSize::kMax:
      return format_integer<std::intmax_t, std::uintmax_t>(out, size, conversion, args);
    case ArgumentSize::kSize: return format_integer<ssize_t, std::size_t>(out, size, conversion, args);
    case ArgumentSize::kDifference:
      return format_integer<std::ptrdiff_t, std::size_t>(out, size, conversion, args);
    default: return format_integer<int, unsigned>(out, size, conversion, args);
  }
}

}  // namespace

MessageText::MessageText(const char* format, va_list args) {
  text_[0] = '\0';
  va_list rest;
  va_copy(rest, args);
  for (const char* at = format; *at != '\0' && !is_refused_;) {
    const char* percent = std::strchr(at, '%');
    append(at, percent == nullptr ? std::strlen(at) : static_cast<std::size_t>(percent - at), false);
    if (percent == nullptr) break;
    at = append_conversion(percent, &rest);
  }
  va_end(rest);
}

const char* MessageText::append_conversion(const char* percent, va_list* args) {
  if (percent[1] == '%') {
    append("%", 1, false);
    return percent + 2;
  }
  Conversion conversion;
  const char* after = read_conversion(percent, args, &conversion);
  if (conversion.letter == 's') {
    append_text(conversion.directive, va_arg(*args, const char*));
  } else if (conversion.letter == '\0' || std::strchr("cpfFeEgGaAdiouxX", conversion.letter) == nullptr) {
    append(conversion.directive, conversion.length, false);  // no conversion a message uses
  } else {
    char value[kShortTextSize];
    const int length = format_other(value, sizeof value, conversion, args);
    if (length > 0)
      append(value, std::min(static_cast<std::size_t>(length), sizeof value - 1), conversion.letter == 'c');
  }
  return after;
}

// A text of any length: formatted whole as its directive asks (a width pads it, a
// precision cuts it), then shown.
void MessageText::append_text(const char* directive, const char* text) {
  Conversion conversion;
  add_to_directive(&conversion, directive);
  const int length = format_value(nullptr, 0, conversion, text);
  const std::size_t size = length < 0 ? 0 : static_cast<std::size_t>(length) + 1;
  char* whole = size == 0 ? nullptr : static_cast<char*>(heap_reallocate(nullptr, size));
  if (whole == nullptr) {
    is_refused_ = true;
    return;
  }
  format_value(whole, size, conversion, text);
  append(whole, size - 1, true);
  std::free(whole);
}

MessageText::~MessageText() {
  if (text_ != short_text_) std::free(text_);
}

bool MessageText::reserve(std::size_t length) {
  if (length_ + length < capacity_) return true;
  std::size_t capacity = capacity_;
  while (length_ + length >= capacity) capacity *= 2;
  char* grown = static_cast<char*>(heap_reallocate(text_ == short_text_ ? nullptr : text_, capacity));
  if (grown == nullptr) {
    is_refused_ = true;
    return false;
  }
  if (text_ == short_text_) std::memcpy(grown, short_text_, length_ + 1);
  text_ = grown;
  capacity_ = capacity;
  return true;
}

void MessageText::append(const char* text, std::size_t length, bool is_shown) {
  const std::string_view piece(text, length);
  const std::size_t shown_length = is_shown ? show_host_text(piece, nullptr) : length;
  if (!reserve(shown_length)) return;
  if (is_shown)
    show_host_text(piece, text_ + length_);
  else
    std::memcpy(text_ + length_, text, length);
  length_ += shown_length;
  text_[length_] = '\0';
}
