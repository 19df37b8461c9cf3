// printf formatting into a string of whatever length the result needs.
#pragma once

#include <cstdarg>
#include <string>

std::string format_text(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
