#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace lisorel::relay {

// A whole file's bytes, or nothing when it cannot be read.
inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace lisorel::relay
