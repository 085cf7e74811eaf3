// Definitions of the small file helpers of temp_dir.hpp; include from exactly one source per test program.
#pragma once

#include <fstream>
#include <sstream>

#include "temp_dir.hpp"

namespace nubo::testing {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace nubo::testing
