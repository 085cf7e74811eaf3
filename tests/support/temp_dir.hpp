// A temporary folder for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nubo::testing {

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "nubo-test-XXXXXX").string();
    // mkdtemp writes the unique suffix into templ itself, so the buffer must be writable.
    char* made = ::mkdtemp(templ.data());
    // canonical() resolves symlinks and throws for a path that does not exist, so a failed mkdtemp
    // ends here.
    path_ = std::filesystem::canonical(made ? made : templ.c_str());
  }
  ~TempDir() {
    std::error_code ec;
    // remove_all cannot list or empty a folder whose owner rights a test took away. Only the top
    // folder gets them back; errors land in ec, keeping the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // A copy's destructor would delete the folder while the other still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes bytes to a file (creating or replacing it, and the folders above it).
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace nubo::testing
