// DOS text mode one character at a time.
#include "dos_text_model.h"

// Cuts the contents at the first Ctrl-Z, then builds lines character by character, folding CR LF
// into LF before the length is measured.
std::vector<std::string> dos_text_lines(const std::string& contents, std::size_t count) {
  const std::string text = contents.substr(0, contents.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') c = text[++i];
    line += c;
    // With count 4, "abcdef\n" comes as "abc", "def" and "\n".
    if (c == '\n' || line.size() == count - 1) {
      lines.emplace_back(line.c_str());
      line.clear();
    }
  }
  if (!line.empty()) lines.emplace_back(line.c_str());
  return lines;
}
