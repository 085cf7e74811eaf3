// Design files (Photoshop PSD/PSB, Illustrator AI, PDF) handed to the front
// end's own readers as raw bytes, after the path, grant, size and signature
// checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/path_grants.hpp"
#include "core/path_safety.hpp"

namespace nubo {

// Design files up to and including 2 GiB are read.
inline constexpr std::uint64_t kMaxDesignFileBytes = 2147483648ULL;

// "psd", "psb", "ai", "pdf".
const ExtensionList& design_file_extensions();

// Fails with file_too_large "<path> is <n> MB; design files are limited to 2 GB"
// when `size` is over the limit (n in whole MiB).
void check_design_file_size(const std::filesystem::path& path, std::uint64_t size);

// The file's first bytes (at most 8) against the signature its extension
// asks for; decode_failed otherwise.
void check_design_signature(const std::filesystem::path& path, const std::uint8_t* head, std::size_t count);

// Resolves and checks the path again, then reads the whole file. With
// `max_bytes` (the caller's own limit, below the 2 GiB of every design file)
// a larger file fails with file_too_large "<path> is <n> MB; this import
// takes files up to <m> MB" after one status call, before any byte is read.
std::vector<std::uint8_t> read_design_bytes(std::string_view path,
                                            std::optional<std::uint64_t> max_bytes = std::nullopt);

// The command's body: path checks, protected locations, the grant, then the read.
std::vector<std::uint8_t> read_design_file(const GrantSet& grants, std::string_view path,
                                           std::optional<std::uint64_t> max_bytes = std::nullopt);

}  // namespace nubo
