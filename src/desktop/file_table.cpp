#include "desktop/file_table.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace nubo {

namespace fs = std::filesystem;

const FileTableEntry* FileTable::find(std::string_view key) const {
  if (key == "/") key = "/index.html";
  for (std::size_t i = 0; i < count_; ++i) {
    if (key == entries_[i].key) return &entries_[i];
  }
  return nullptr;
}

std::string FileTable::decode(const FileTableEntry& e) const {
  if (e.offset + e.compressed_size > blob_size_) throw std::runtime_error("file table entry out of range: " + std::string(e.key));
  std::string out(e.raw_size, '\0');
  std::size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(e.compressed_size, blob_ + e.offset, &decoded,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != e.raw_size) {
    throw std::runtime_error("Cannot decode the embedded file " + std::string(e.key));
  }
  return out;
}

std::string mime_for_path(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  std::string ext;
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    ext = std::string(path.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  static const std::pair<const char*, const char*> table[] = {
      {"html", "text/html; charset=utf-8"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
      {"css", "text/css"}, {"json", "application/json"}, {"map", "application/json"},
      {"woff2", "font/woff2"}, {"woff", "font/woff"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"webp", "image/webp"}, {"gif", "image/gif"},
      {"ico", "image/x-icon"}, {"wasm", "application/wasm"}, {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},
      {"aac", "audio/aac"}, {"wav", "audio/wav"}, {"flac", "audio/flac"}, {"mp4", "video/mp4"},
      {"cube", "text/plain; charset=utf-8"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"bmp", "image/bmp"},
  };
  for (const auto& [e, m] : table) {
    if (ext == e) return m;
  }
  return "application/octet-stream";
}

std::optional<std::string> table_key_for_request_path(std::string_view path) {
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16)));
    i += 2;
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  if (out.empty() || out == "/") out = "/index.html";
  return out;
}

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string compress(const std::string& raw, int quality) {
  std::size_t bound = BrotliEncoderMaxCompressedSize(raw.size());
  if (bound == 0) bound = raw.size() + 1024;
  std::string out(bound, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

PackedTable pack_in_memory(const fs::path& dist, int quality) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    throw std::runtime_error("The built front end is missing: " + dist.string() +
                             " is not a folder. Build it first: (cd frontend && npm ci && npm run build), "
                             "or run bash tools/build.sh");
  }
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dist); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  PackedTable t;
  std::vector<std::pair<std::string, fs::path>> keyed;
  for (const auto& f : files) keyed.emplace_back("/" + fs::relative(f, dist).generic_string(), f);
  std::sort(keyed.begin(), keyed.end());
  if (std::none_of(keyed.begin(), keyed.end(), [](const auto& k) { return k.first == "/index.html"; })) {
    throw std::runtime_error("The built front end has no index.html: " + dist.string());
  }
  t.keys.reserve(keyed.size());
  t.mimes.reserve(keyed.size());
  for (const auto& [key, file] : keyed) {
    std::string raw = read_all(file);
    std::string packed = compress(raw, quality);
    t.keys.push_back(key);
    t.mimes.push_back(mime_for_path(key));
    t.entries.push_back(FileTableEntry{nullptr, t.blob.size(), packed.size(), raw.size(), nullptr});
    t.blob += packed;
  }
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    t.entries[i].key = t.keys[i].c_str();
    t.entries[i].mime = t.mimes[i].c_str();
  }
  return t;
}

void pack_file_table(const fs::path& dist, const fs::path& blob_out, const fs::path& source_out) {
  PackedTable t = pack_in_memory(dist);
  {
    std::ofstream out(blob_out, std::ios::binary | std::ios::trunc);
    out.write(t.blob.data(), static_cast<std::streamsize>(t.blob.size()));
    if (!out) throw std::runtime_error("Cannot write " + blob_out.string());
  }
  std::ostringstream src;
  src << "// Generated by nubo-pack-table from the built front end. Do not edit.\n"
      << "#include <cstddef>\n#include <cstdint>\n#include \"desktop/file_table.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".global nubo_frontend_blob_start\\n\"\n"
      << "        \".hidden nubo_frontend_blob_start\\n\"\n"
      << "        \"nubo_frontend_blob_start:\\n\"\n"
      << "        \".incbin \\\"" << fs::absolute(blob_out).string() << "\\\"\\n\"\n"
      << "        \"nubo_frontend_blob_end:\\n\"\n"
      << "        \".byte 0\\n\"\n"
      << "        \".previous\\n\");\n"
      << "extern \"C\" const std::uint8_t nubo_frontend_blob_start[];\n\n"
      << "namespace nubo {\n\nnamespace {\nconst FileTableEntry kEntries[] = {\n";
  for (const auto& e : t.entries) {
    src << "    {" << c_string(e.key) << ", " << e.offset << "u, " << e.compressed_size << "u, " << e.raw_size << "u, "
        << c_string(e.mime) << "},\n";
  }
  src << "};\n}  // namespace\n\n"
      << "const FileTable& frontend_file_table() {\n"
      << "  static const FileTable table(kEntries, " << t.entries.size() << ", nubo_frontend_blob_start, "
      << t.blob.size() << "u);\n  return table;\n}\n\n}  // namespace nubo\n";
  std::ofstream out(source_out, std::ios::trunc);
  out << src.str();
  if (!out) throw std::runtime_error("Cannot write " + source_out.string());
}

}  // namespace nubo
