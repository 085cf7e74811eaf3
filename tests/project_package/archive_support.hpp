// Crafted project archives for the project archive tests: entries whose
// declared sizes, names and methods can say anything.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_test_support.hpp"
#include "raw_zip.hpp"

namespace nubo::testing_support {

struct CraftEntry {
  std::string name;
  std::string data;                        // uncompressed content
  bool deflate = false;
  std::optional<std::uint64_t> declared_size;        // central directory uncompressed size
  std::optional<std::uint64_t> pad_compressed_to;    // append bytes after the Deflate stream
};

// A plain ZIP (no ZIP64; declared sizes below 4 GiB), written by the raw writer.
inline std::string craft_zip(const std::vector<CraftEntry>& entries) {
  std::vector<RawEntry> raw;
  for (const auto& e : entries) {
    RawEntry r = raw_entry(e.name, e.data, e.deflate);
    if (e.pad_compressed_to && r.payload.size() < *e.pad_compressed_to) r.payload.resize(*e.pad_compressed_to, '\0');
    r.local.compressed = r.central.compressed = r.payload.size();
    if (e.declared_size) r.local.uncompressed = r.central.uncompressed = *e.declared_size;
    raw.push_back(std::move(r));
  }
  return raw_zip(raw);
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
