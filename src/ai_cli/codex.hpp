// Codex: the job's input images written into its folder (for both tools), one
// `codex exec` run per job, the answer from "last.txt" or its events, and an
// image job's picture checked and stored in the generated-images folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_cli/jobs.hpp"
#include "core/error.hpp"
#include "generated_images/generated_images.hpp"

namespace nubo::ai_cli {

inline constexpr std::uint64_t kMaxCodexImageBytes = 67'108'864;
inline constexpr const char* kCodexImageFile = "output.png";
inline constexpr const char* kCodexAnswerFile = "last.txt";

// "input-<n>.<kind>" in the job folder, n from 1; answers their paths.
// Failure: "Cannot write an image for the AI job: <reason>".
std::vector<fs::path> write_input_images(const fs::path& job_folder, const std::vector<JobImage>& images);

// The prompt as Codex gets it: for image jobs with the instruction to save output.png.
std::string codex_prompt(AiCliTask task, const std::string& prompt);
std::vector<std::string> codex_arguments(AiCliTask task, const fs::path& job_folder,
                                         const std::vector<fs::path>& inputs, const std::string& prompt);

// Every line of standard output that parses as JSON, in order.
std::vector<Json> parse_event_lines(std::string_view stdout_bytes);

// The trimmed text of "last.txt", else the last non-blank agent message.
std::optional<std::string> codex_answer(const fs::path& job_folder, const std::vector<Json>& events);

// The messages of "turn.failed" events, then those of "error" events.
std::vector<std::string> codex_failure_list(const std::vector<Json>& events);

CommandError codex_failure(bool exited_normally, const std::vector<std::string>& failures,
                           std::string_view stderr_bytes);

// The picture Codex saved: "output.png", or the one other image file of the
// folder that is not an input. Throws external_tool "Codex finished without saving output.png".
fs::path find_codex_image(const fs::path& job_folder, const std::vector<fs::path>& inputs);

// Reads the picture without following links and stores it under its digest.
StagedImage store_codex_image(const fs::path& image, const fs::path& generated_folder);

AiCliRunResult run_codex_job(const JobRun& run, const std::vector<fs::path>& inputs);

}  // namespace nubo::ai_cli
