// Crafted ZIP archives for the project archive tests: entries whose declared
// sizes, names and methods can say anything.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_test_support.hpp"

namespace nubo::testing_support {

struct CraftEntry {
  std::string name;
  std::string data;                        // uncompressed content
  bool deflate = false;
  std::optional<std::uint64_t> declared_size;        // central directory uncompressed size
  std::optional<std::uint64_t> pad_compressed_to;    // append bytes after the Deflate stream
};

inline void le16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void le32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::string raw_deflate(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A plain ZIP (no ZIP64; declared sizes below 4 GiB).
inline std::string craft_zip(const std::vector<CraftEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    std::string comp = e.deflate ? raw_deflate(e.data) : e.data;
    if (e.pad_compressed_to && comp.size() < *e.pad_compressed_to) comp.resize(*e.pad_compressed_to, '\0');
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                         static_cast<uInt>(e.data.size())));
    std::uint32_t usize = static_cast<std::uint32_t>(e.declared_size.value_or(e.data.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    std::uint16_t method = e.deflate ? 8 : 0;
    le32(out, 0x04034b50);
    le16(out, 20);
    le16(out, 0);
    le16(out, method);
    le16(out, 0);
    le16(out, 0x21);
    le32(out, crc);
    le32(out, static_cast<std::uint32_t>(comp.size()));
    le32(out, usize);
    le16(out, static_cast<std::uint32_t>(e.name.size()));
    le16(out, 0);
    out += e.name;
    out += comp;
    le32(central, 0x02014b50);
    le16(central, 0x0314);
    le16(central, 20);
    le16(central, 0);
    le16(central, method);
    le16(central, 0);
    le16(central, 0x21);
    le32(central, crc);
    le32(central, static_cast<std::uint32_t>(comp.size()));
    le32(central, usize);
    le16(central, static_cast<std::uint32_t>(e.name.size()));
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le32(central, 0100644u << 16);
    le32(central, offset);
    central += e.name;
  }
  std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  le32(out, 0x06054b50);
  le16(out, 0);
  le16(out, 0);
  le16(out, static_cast<std::uint32_t>(entries.size() & 0xFFFF));
  le16(out, static_cast<std::uint32_t>(entries.size() & 0xFFFF));
  le32(out, static_cast<std::uint32_t>(central.size()));
  le32(out, cd_offset);
  le16(out, 0);
  return out;
}

inline std::string manifest_text(const std::string& extra_members = "", const std::string& version = "1") {
  std::string m = "{\"format\":\"nubo-album\",";
  if (!version.empty()) m += "\"formatVersion\":" + version + ",";
  m += "\"generator\":\"test\",\"savedAtIso\":\"2025-03-01T08:15:30+00:00\",\"revision\":null,"
       "\"documentByteLength\":2,\"embeddedFileCount\":0" + extra_members + "}";
  return m;
}

// manifest + document + the given entries.
inline std::string craft_project(std::vector<CraftEntry> more, const std::string& manifest = manifest_text(),
                                 const std::string& document = "{}") {
  std::vector<CraftEntry> all = {{"manifest.json", manifest, true}, {"document.json", document, true}};
  for (auto& e : more) all.push_back(std::move(e));
  return craft_zip(all);
}

}  // namespace nubo::testing_support
