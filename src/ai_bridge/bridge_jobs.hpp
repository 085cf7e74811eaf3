// Jobs on the paired AI bridge: the checks of a job request and the job
// document sent to it. The bridge owns the jobs; the core keeps no job state
// and hands every answer back unread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

inline constexpr std::size_t kBridgePromptMaxBytes = 102'400;
inline constexpr std::size_t kBridgeImageBase64MaxChars = 22'369'624;
inline constexpr std::size_t kBridgeImageMaxBytes = 16'777'216;
inline constexpr std::uint32_t kBridgeImageMaxSide = 8192;

struct BridgeJobImage {
  std::string mime_type;
  std::string base64;
};

struct BridgeJobRequest {
  std::string kind;    // "layout" or "image"
  std::string engine;  // "auto", "claude", "codex" or "gemini"
  std::string prompt;
  std::vector<BridgeJobImage> images;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

// Checks the request in order and answers the job document: compact JSON
// with its keys in byte order, the prompt trimmed, each picture's Base64 with
// its white space removed. Throws on the first fault (see the messages in the
// source); nothing is sent for a refused job.
std::string build_bridge_job_body(const BridgeJobRequest& request);

// Throws invalid_argument "jobId must match ^[A-Za-z0-9_-]{1,128}$".
void check_bridge_job_id(std::string_view job_id);

}  // namespace nubo
