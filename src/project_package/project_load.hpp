// Loading a project file and reading its embedded entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "project_package/project_archive.hpp"

namespace nubo {

// What a whole project file holds, read and checked.
struct ProjectContents {
  NuboArchiveManifest manifest;
  std::string document;
  SummaryFields summary;
  std::vector<std::string> embedded_names;
  std::vector<EmbeddedEntryInfo> embedded;
};

// Opens, checks the manifest, reads "document.json" (at most 64 MiB, UTF-8, an
// object) and its summary. Failures of the document are corrupt_archive.
ProjectContents read_project_contents(const fs::path& path);

// One embedded entry's bytes (at most 256 MiB; file_too_large above).
std::vector<std::uint8_t> read_embedded_entry(const fs::path& path, std::string_view entry_name);

// The most files one load grants: far more photos than any album holds, and
// a bound on the time and memory a crafted document can take.
inline constexpr std::size_t kMaxGrantedReferences = 50000;

// Grants read access to the photo and audio files the document names
// (assets[].originalPath, slideshow.audioPath, slideshow.music.path/filePath,
// slideshow.logo.path), each distinct path once and at most
// kMaxGrantedReferences of them. A file on a drive that is not plugged in
// is granted by the path it will have (GrantSet::grant_referenced_file), so
// it is seen once the drive is back. The rest stay ungranted, so reading
// them fails as for a missing file. Answers how many were left out. Never fails.
std::size_t grant_document_references(GrantSet& grants, std::string_view document);

// The strings grant_document_references looks at, in its order.
std::vector<std::string> document_reference_paths(std::string_view document);

// The 17 photo and 8 audio extensions.
const ExtensionList& reference_photo_extensions();
const ExtensionList& reference_audio_extensions();

}  // namespace nubo
