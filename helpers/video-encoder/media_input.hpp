// Opening media files safely, and small FFmpeg helpers shared by the modes.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace nubo::videoenc {

// FFmpeg's text for an error code.
std::string av_error_text(int code);

// Silences FFmpeg's and x264's own logging: the program's only diagnostics are
// its one line on standard error.
void silence_library_logs();

// Resolves a path against the working directory without touching links.
std::string absolute_path(const std::string& path);

// Opens a local media file: always through the "file:" protocol, with the protocol
// white-list "file" and a short white-list of containers, so that content sniffing
// cannot turn a music file into a playlist (concat, HLS) that reads other files or
// the network. Answers 0 and the context, or FFmpeg's negative error code.
int open_media_file(const std::string& path, AVFormatContext** out);

struct FormatInputDeleter {
  void operator()(AVFormatContext* ctx) const {
    if (ctx) avformat_close_input(&ctx);
  }
};

}  // namespace nubo::videoenc
