/*
 * Opens local media files through FFmpeg under tight limits on protocol and container, and holds
 * the error text, logging and path helpers around that. open_media_file builds its URL from
 * absolute_path and hands the caller an open context that the caller must close.
 * silence_library_logs changes process-wide FFmpeg state, so it belongs before the first library
 * call whose messages must not appear.
 */
#include "media_input.hpp"

#include <filesystem>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace nubo::videoenc {

namespace {
constexpr const char* kContainerWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,mp3,aac,wav,aiff,caf,flac";

// FFmpeg applies the log level inside its default callback, so a replacement receives messages of
// every level; this one drops them all.
void quiet_log(void*, int, const char*, va_list) {}
}  // namespace

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  if (av_strerror(code, buf, sizeof buf) < 0 || buf[0] == '\0') return "unknown";
  return buf;
}

void silence_library_logs() {
  av_log_set_level(AV_LOG_QUIET);
  av_log_set_callback(quiet_log);
}

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  // Falls back to the path as given, so a failure here shows up later, when the file is opened.
  if (ec) return path;
  return abs.string();
}

int open_media_file(const std::string& path, AVFormatContext** out) {
  *out = nullptr;
  // The explicit prefix keeps FFmpeg from reading a protocol out of the name itself: a file called
  // "concat:a" stays a file name.
  std::string url = "file:" + absolute_path(path);
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  av_dict_set(&opts, "format_whitelist", kContainerWhitelist, 0);
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) {
    av_dict_free(&opts);
    return AVERROR(ENOMEM);
  }
  int r = avformat_open_input(&ctx, url.c_str(), nullptr, &opts);
  // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
  // success and failure alike.
  av_dict_free(&opts);
  if (r < 0) return r;  // avformat_open_input frees ctx on failure
  // Some containers say little in their header; this reads some packets to fill in codec
  // parameters and durations.
  r = avformat_find_stream_info(ctx, nullptr);
  if (r < 0) {
    avformat_close_input(&ctx);
    return r;
  }
  *out = ctx;
  return 0;
}

}  // namespace nubo::videoenc
