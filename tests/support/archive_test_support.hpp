// Small helpers for tests that write archives and check them with outside tools.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.hpp"

namespace nubo::testing_support {

namespace fs = std::filesystem;

// The shared temporary folder and file helpers.
using TempFolder = ::nubo::testing::TempDir;
using ::nubo::testing::read_file;
using ::nubo::testing::write_file;

struct CommandResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs a shell command line and collects its output.
inline CommandResult run_shell(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Single-quotes a text for the shell.
inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Runs a Python 3 script (given as text) with arguments.
// Debian's interpreter when it is there (it starts much faster than a shim).
inline CommandResult run_python(const std::string& script, const std::string& args = "") {
  std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  return run_shell(python + " -c " + shell_quote(script) + " " + args);
}

// Deterministic bytes that do not compress much.
inline std::string noise_bytes(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  unsigned long long x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x & 0xFF);
  }
  return s;
}

}  // namespace nubo::testing_support
