/*
 * Runs Codex for a text or image job and collects what it leaves behind: an answer file, JSON
 * events on standard output and, for image jobs, a picture in the job folder. write_input_images
 * has to run first, since run_codex_job takes the written paths and passes them as arguments.
 * After the process ends, its events and status decide between failure and success, and only then
 * is a picture looked for, checked and stored. The job folder is the shared state: arguments,
 * answer lookup and picture search all build their paths from it.
 */
#include "ai_cli/codex.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "ai_cli/classify.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"

namespace nubo::ai_cli {

namespace {

constexpr std::string_view kLabel = "Codex";
// codex_failure drops the lines of standard error that contain this text, so that it is not shown
// as the reason of a failure.
constexpr std::string_view kStdinNotice = "Reading additional input from stdin";

// Lines split at line feeds, a carriage return before one dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. Text with n line feeds gives
  // n + 1 lines, so empty text gives one empty line. "a\r\nb\r" gives "a" and "b\r": the last
  // carriage return has no line feed after it and stays.
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(i, nl - i);
    if (nl < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    i = nl + 1;
  }
  return lines;
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool has_type(const Json& event, std::string_view type) {
  // A missing or non-string type gives an empty optional, which equals no type name.
  return event.is_object() && string_member(event, "type") == type;
}

// The whole of a regular file of at most `limit` bytes, opened without
// following a link when asked, and without blocking on a FIFO. Answers 0 or
// the error number: EINVAL for anything but a regular file, EFBIG when larger.
int read_regular_file(const fs::path& path, std::uint64_t limit, bool follow_links, std::string* out) {
  // O_NONBLOCK keeps open from waiting for a writer on a FIFO. O_NOFOLLOW covers the last part of
  // the path only; a link there makes open fail with ELOOP.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return errno;
  struct stat st {};
  // Asks about the open descriptor, not the path, so the checks hold for the very file that is
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return EINVAL;
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return EFBIG;
  }
  out->clear();
  out->reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    // Tested before appending, so out does not grow past the limit. A file of exactly limit bytes
    // is accepted. On an error out may hold part of the file, so callers use it only when the
    // answer is 0.
    if (out->size() + static_cast<std::size_t>(n) > limit) {  // it grew while being read
      ::close(fd);
      return EFBIG;
    }
    out->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

bool is_image_candidate(const std::string& name) {
  std::size_t dot = name.rfind('.');
  // A name whose only dot comes first, such as ".png", is a hidden file without an extension and
  // does not count. "a.PNG" does, since the extension is lowered.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = ascii_lower(name.substr(dot + 1));
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp";
}

}  // namespace

std::vector<fs::path> write_input_images(const fs::path& job_folder, const std::vector<JobImage>& images) {
  std::vector<fs::path> paths;
  std::size_t n = 0;
  for (const auto& image : images) {
    fs::path path = job_folder / fmt::format("input-{}.{}", ++n, image.kind);
    // A file left under this name is emptied, a link is refused, and a new file is readable and
    // writable by its owner alone.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw io_command_error("Cannot write an image for the AI job", errno);
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. An
    // interrupted call is repeated.
    while (done < image.bytes.size()) {
      ssize_t w = ::write(fd, image.bytes.data() + done, image.bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        int e = errno;
        ::close(fd);
        throw io_command_error("Cannot write an image for the AI job", e);
      }
      done += static_cast<std::size_t>(w);
    }
    // Some file systems report a failed write only on close, so the path is added after close has
    // succeeded.
    if (::close(fd) != 0) throw io_command_error("Cannot write an image for the AI job", errno);
    paths.push_back(path);
  }
  return paths;
}

std::string codex_prompt(AiCliTask task, const std::string& prompt) {
  if (task == AiCliTask::Text) return prompt;
  return fmt::format(
      "{}\n\nUse your image generation tool to create exactly one image. Save it as a PNG file named {} in the "
      "current working folder. Do not create other files. Reply only with the file name.",
      prompt, kCodexImageFile);
}

std::vector<std::string> codex_arguments(AiCliTask task, const fs::path& job_folder,
                                         const std::vector<fs::path>& inputs, const std::string& prompt) {
  std::vector<std::string> args = {
      "exec", "--skip-git-repo-check", "--json", "-c", "approval_policy=never",
      "-s",   task == AiCliTask::Image ? "workspace-write" : "read-only",
      "-C",   job_folder.string(),
      "-o",   (job_folder / kCodexAnswerFile).string(),
  };
  for (const auto& input : inputs) {
    args.push_back("-i");
    args.push_back(input.string());
  }
  // Ends the options, so a prompt that begins with a dash is taken as the prompt.
  args.push_back("--");
  args.push_back(codex_prompt(task, prompt));
  return args;
}

std::vector<Json> parse_event_lines(std::string_view stdout_bytes) {
  const std::string text = utf8_lossy(stdout_bytes);
  std::vector<Json> events;
  for (std::string_view line : split_lines(text)) {
    std::string trimmed = trim_unicode(line);
    if (trimmed.empty()) continue;
    if (auto event = parse_json_strict(trimmed)) events.push_back(std::move(*event));
  }
  return events;
}

std::optional<std::string> codex_answer(const fs::path& job_folder, const std::vector<Json>& events) {
  std::string bytes;
  // A file that is missing, larger than kCliStreamCap, not UTF-8 or blank is no error here; the
  // events are searched instead.
  if (read_regular_file(job_folder / kCodexAnswerFile, kCliStreamCap, true, &bytes) == 0 && is_valid_utf8(bytes)) {
    std::string text = trim_unicode(bytes);
    if (!text.empty()) return text;
  }
  std::optional<std::string> answer;
  for (const auto& event : events) {
    if (!has_type(event, "item.completed")) continue;
    auto item = event.find("item");
    if (item == event.end() || !has_type(*item, "agent_message")) continue;
    auto text = string_member(*item, "text");
    if (!text) continue;
    std::string trimmed = trim_unicode(*text);
    // Each non-blank message replaces the one before, so the last one wins, and a blank message
    // after it does not erase it.
    if (!trimmed.empty()) answer = std::move(trimmed);
  }
  return answer;
}

std::vector<std::string> codex_failure_list(const std::vector<Json>& events) {
  std::vector<std::string> list;
  for (const auto& event : events) {
    if (!has_type(event, "turn.failed")) continue;
    auto error = event.find("error");
    if (error == event.end() || !error->is_object()) continue;
    if (auto message = string_member(*error, "message")) list.push_back(*message);
  }
  // A second pass keeps the order fixed: the messages of failed turns come first even when an
  // error event stood earlier in the output.
  for (const auto& event : events) {
    if (!has_type(event, "error")) continue;
    if (auto message = string_member(event, "message")) list.push_back(*message);
  }
  return list;
}

CommandError codex_failure(bool exited_normally, const std::vector<std::string>& failures,
                           std::string_view stderr_bytes) {
  const std::string text = utf8_lossy(stderr_bytes);
  std::string kept;
  for (std::string_view line : split_lines(text)) {
    // Blank lines and the notice about standard input are left out. If nothing else was written,
    // kept stays empty and the fixed phrases below apply.
    if (trim_unicode(line).empty() || line.find(kStdinNotice) != std::string_view::npos) continue;
    if (!kept.empty()) kept += '\n';
    kept += line;
  }
  std::string failure;
  if (!failures.empty()) {
    // Messages from events take precedence over standard error; "a" and "b" become "a; b".
    for (const auto& f : failures) failure += (failure.empty() ? "" : "; ") + f;
  } else if (!kept.empty()) {
    // The last 600 characters: cut after the character that starts them.
    std::size_t chars = 0, start = kept.size();
    // Walks back over the bytes and counts those that start a UTF-8 character; continuation bytes
    // have the form 10xxxxxx. For "é", stored as C3 A9, A9 is passed uncounted and C3 counts one,
    // so the cut cannot split a character. A shorter text is kept whole.
    while (start > 0 && chars < kFailureTextChars) {
      --start;
      if ((static_cast<unsigned char>(kept[start]) & 0xC0) != 0x80) ++chars;
    }
    failure = kept.substr(start);
  } else {
    failure = exited_normally ? kReturnedNoAnswer : kExitedWithError;
  }
  // The kept lines go along as context, so a usage or sign-in phrase in them can set the code even
  // when the message comes from the events.
  return classify_cli_failure(kLabel, failure, kept);
}

fs::path find_codex_image(const fs::path& job_folder, const std::vector<fs::path>& inputs) {
  const fs::path output = job_folder / kCodexImageFile;
  struct stat st {};
  // lstat does not follow links, so even a link to nowhere is returned here, and store_codex_image
  // then refuses it.
  if (::lstat(output.c_str(), &st) == 0) return output;
  std::vector<fs::path> candidates;
  std::error_code ec;
  fs::directory_iterator it(job_folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    // Compares whole paths. This works because write_input_images and the iterator both join names
    // to job_folder, so callers must pass the same spelling of the folder to both.
    if (std::find(inputs.begin(), inputs.end(), path) != inputs.end()) continue;
    if (is_image_candidate(path.filename().string())) candidates.push_back(path);
  }
  // With no candidate, or with two or more, there is no telling which picture is meant. An error
  // while listing counts the same, since the list may be incomplete.
  if (ec || candidates.size() != 1) {
    fail(ErrorCode::ExternalTool, fmt::format("Codex finished without saving {}", kCodexImageFile));
  }
  return candidates.front();
}

StagedImage store_codex_image(const fs::path& image, const fs::path& generated_folder) {
  // The picture must be a file of the job folder itself: a link (to a photo
  // of the user, say) is refused, never read.
  struct stat st {};
  if (::lstat(image.c_str(), &st) != 0) throw io_command_error("Cannot inspect the generated image", errno);
  auto not_regular = [] { return CommandError(ErrorCode::ExternalTool, "The generated image is not a regular file"); };
  auto too_large = [] {
    return CommandError(ErrorCode::FileTooLarge,
                        fmt::format("The generated image is larger than {} MB", kMaxCodexImageBytes >> 20));
  };
  // This first look refuses links and oversized files before anything is opened. The read below
  // repeats both checks, as the file may change in between.
  if (!S_ISREG(st.st_mode)) throw not_regular();
  if (static_cast<std::uint64_t>(st.st_size) > kMaxCodexImageBytes) throw too_large();
  std::string bytes;
  int err = read_regular_file(image, kMaxCodexImageBytes, false, &bytes);
  if (err == ELOOP || err == EINVAL) throw not_regular();  // replaced by a link or a special file meanwhile
  if (err == EFBIG) throw too_large();
  if (err != 0) throw io_command_error("Cannot read the generated image", err);
  // The kind comes from the bytes, not the name: a JPEG saved as output.png is stored as a JPEG.
  auto kind = sniff_image_kind(bytes);
  if (!kind) fail(ErrorCode::DecodeFailed, "The file Codex saved is not a PNG, JPEG or WebP image");
  return store_generated_image(*kind, bytes, generated_folder);
}

AiCliRunResult run_codex_job(const JobRun& run, const std::vector<fs::path>& inputs) {
  CliRunSpec spec;
  spec.executable = run.tool.executable;
  spec.arguments = codex_arguments(run.job.task, run.job_folder, inputs, run.job.prompt);
  spec.environment = build_cli_environment(run.environment, run.tool.search_path, {});
  spec.working_folder = run.job_folder;
  spec.time_limit = run.job.time_limit;
  spec.label = std::string(kLabel);
  const CliRunOutput output = run_cli_process(spec, run.cancel);
  // Zero means that the process ended by itself with exit code 0; another code or a signal gives a
  // different status.
  const bool exited_normally = output.wait_status == 0;
  const std::vector<Json> events = parse_event_lines(output.stdout_bytes);

  bool turn_failed = false;
  for (const auto& event : events) {
    if (!has_type(event, "turn.failed")) continue;
    auto error = event.find("error");
    // Counts a failed turn only if it has a message, the same condition as in codex_failure_list,
    // so the list is not empty when this is set. An error event alone does not fail a run that
    // otherwise succeeded.
    if (error != event.end() && error->is_object() && string_member(*error, "message")) turn_failed = true;
  }

  if (run.job.task == AiCliTask::Text) {
    auto answer = codex_answer(run.job_folder, events);
    // A missing answer is a failure of a text job even after a normal exit.
    if (!exited_normally || !answer || turn_failed) {
      throw codex_failure(exited_normally, codex_failure_list(events), output.stderr_bytes);
    }
    return AiCliRunResult{std::move(*answer), std::nullopt, AiCliKind::Codex, std::nullopt};
  }

  // Checked before the search for a picture, so one left by a failed run is not stored.
  if (!exited_normally || turn_failed) {
    throw codex_failure(exited_normally, codex_failure_list(events), output.stderr_bytes);
  }
  StagedImage stored = store_codex_image(find_codex_image(run.job_folder, inputs), run.generated_folder);
  // The picture is the result here, so a missing text answer becomes an empty string and is no
  // failure.
  std::string text = codex_answer(run.job_folder, events).value_or("");
  return AiCliRunResult{std::move(text), stored.path, AiCliKind::Codex, std::nullopt};
}

}  // namespace nubo::ai_cli
