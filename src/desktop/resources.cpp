/*
 * Maps request paths under a few fixed URL areas to files in the installed resource folder. A path
 * is split while still percent-encoded, paths held by the front end's file table are left to that
 * table, and the remainder is decoded and confined to its area's folder by helpers shared with the
 * asset path.
 */
#include "desktop/resources.hpp"

#include <unistd.h>

namespace nubo {

namespace fs = std::filesystem;

std::optional<ResourceRequest> match_resource_request(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  for (std::string_view area : kResourceAreas) {
    // "/luts/a/b" gives area "luts" and rest "a/b", while "/lutsx/a" fails on the slash. "/luts/"
    // matches with an empty rest, which resolve_resource_path answers with 404. `rest` is a view
    // into `path`, which must outlive it.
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
  auto decoded = decode_request_file_path(rest);
  if (auto* refusal = std::get_if<AssetRefusal>(&decoded)) return *refusal;
  const std::string& relative = std::get<std::string>(decoded);
  if (relative.empty()) return AssetRefusal{404, "no file named"};
  std::error_code ec;
  // The root must be canonical because resolve_file_inside compares it with a canonical file path.
  fs::path root = fs::canonical(area_root, ec);
  if (ec) return AssetRefusal{404, "resource folder missing"};
  // Joined as text: a decoded rest that begins with "/" must not replace the root.
  return resolve_file_inside(root.string() + "/" + relative, {root});
}

fs::path resource_folder_for_executable(const fs::path& exe) {
  return exe.parent_path().parent_path() / "share" / "nubo-album";
}

std::optional<fs::path> locate_resource_folder() {
  char buf[4096];
  // readlink writes no terminating NUL, so one byte of the buffer is kept back for it.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  std::error_code ec;
  fs::path folder = fs::canonical(resource_folder_for_executable(fs::path(buf)), ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace nubo
