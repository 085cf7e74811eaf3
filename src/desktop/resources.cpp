#include "desktop/resources.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace nubo {

namespace fs = std::filesystem;

std::optional<ResourceRequest> match_resource_request(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  for (std::string_view area : kResourceAreas) {
    if (path.size() > area.size() + 1 && path.substr(1, area.size()) == area && path[area.size() + 1] == '/') {
      return ResourceRequest{area, path.substr(area.size() + 2)};
    }
  }
  return std::nullopt;
}

std::optional<ResourceRequest> resource_request_outside_table(std::string_view path, const FileTable& table) {
  auto request = match_resource_request(path);
  if (!request) return std::nullopt;
  auto key = table_key_for_request_path(path);
  if (key && table.find(*key)) return std::nullopt;
  return request;
}

std::variant<fs::path, AssetRefusal> resolve_resource_path(std::string_view rest, const fs::path& area_root) {
  auto cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  auto decoded = percent_decode_path(rest);
  if (!decoded) return AssetRefusal{400, "malformed percent-encoding"};
  if (decoded->find('\0') != std::string::npos) return AssetRefusal{400, "NUL in path"};
  if (decoded->empty()) return AssetRefusal{404, "no file named"};
  for (const auto& part : fs::path(*decoded)) {
    if (part == "..") return AssetRefusal{403, "parent component"};
  }
  char* real_root = ::realpath(area_root.c_str(), nullptr);
  if (!real_root) return AssetRefusal{404, "resource folder missing"};
  std::string root(real_root);
  std::free(real_root);
  // Joined as text: a decoded rest that begins with "/" must not replace the root.
  std::string joined = root + "/" + *decoded;
  char* real = ::realpath(joined.c_str(), nullptr);
  if (!real) return AssetRefusal{404, "not found"};
  std::string canonical(real);
  std::free(real);
  if (canonical.size() <= root.size() + 1 || canonical.compare(0, root.size(), root) != 0 ||
      canonical[root.size()] != '/') {
    return AssetRefusal{403, "outside the resource folder"};
  }
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return AssetRefusal{404, "not a regular file"};
  return fs::path(canonical);
}

fs::path resource_folder_for_executable(const fs::path& exe) {
  return exe.parent_path().parent_path() / "share" / "nubo-album";
}

std::optional<fs::path> locate_resource_folder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  std::error_code ec;
  fs::path folder = fs::canonical(resource_folder_for_executable(fs::path(buf)), ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace nubo
