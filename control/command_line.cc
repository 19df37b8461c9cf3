// The checks the command line's arguments must pass.
#include "control/command_line.h"

#include <cstring>

namespace {

constexpr char kForbiddenChars[] = "*?/\\:[]{}()\"|<>+=;,";

}  // namespace

bool is_acceptable_name(const char* name) { return std::strpbrk(name, kForbiddenChars) == nullptr; }

bool is_n_switch(const char* argument) {
  return argument[0] == '-' && (argument[1] == 'n' || argument[1] == 'N') && argument[2] == '\0';
}
