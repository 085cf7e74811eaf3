// A stand-in for nubo-video-encoder that speaks its protocol and misbehaves on
// request, for the failure paths of the video export. The environment says how:
//   NUBO_STUB_MODE   ok (default) | not-ready | hang | exit75 | stall | outside | no-video
//   NUBO_STUB_AT     the frame record (counted from 0) at which exit75 / stall / bad act
//   NUBO_STUB_BAD    "1": answer BAD once to record NUBO_STUB_AT
//   NUBO_STUB_PID    a file the stub writes its process id to once started
//   NUBO_STUB_MARK   a file the stub creates when it stalls inside a frame
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

void reply(const std::string& line) {
  std::string s = line + "\n";
  if (::write(1, s.data(), s.size()) < 0) std::_Exit(71);
}

void fail(int code, const std::string& message) {
  std::string s = message + "\n";
  (void)!::write(2, s.data(), s.size());
  std::_Exit(code);
}

bool read_exact(void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(0, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_record(std::string* out) {
  unsigned char head[4];
  if (!read_exact(head, 4)) return false;
  std::uint32_t n = (std::uint32_t(head[0]) << 24) | (std::uint32_t(head[1]) << 16) | (std::uint32_t(head[2]) << 8) | head[3];
  out->assign(n, '\0');
  return n == 0 || read_exact(out->data(), n);
}

void stall() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = env("NUBO_STUB_MODE", "ok");
  if (argc == 3 && std::string(argv[1]) == "probe") {
    // Music files (by their extension) have an audio track and a length.
    std::string path = argv[2];
    std::string ext = path.substr(path.find_last_of('.') + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp3" || ext == "m4a" || ext == "aac" || ext == "wav" || ext == "aif" || ext == "aiff" || ext == "caf" ||
        ext == "flac") {
      std::puts(R"({"audio":{"channels":2,"codec":"lpcm","durationMs":1000,"sampleRate":48000},"durationMs":1000,"video":null})");
    } else if (mode == "no-video") {
      std::puts(R"({"audio":null,"durationMs":1000,"video":null})");
    } else {
      std::puts(R"({"audio":null,"durationMs":1000,"video":{"codec":"h264","height":32,"width":32}})");
    }
    return 0;
  }
  if (argc != 7 || std::string(argv[1]) != "encode") fail(64, "usage: stub encode <video.mp4> <w> <h> <fps> <bitrate>");
  std::string video = argv[2];
  if (!env("NUBO_STUB_PID").empty()) std::ofstream(env("NUBO_STUB_PID")) << ::getpid();
  long at = std::atol(env("NUBO_STUB_AT", "-1").c_str());
  bool bad_once = env("NUBO_STUB_BAD") == "1";

  ::signal(SIGPIPE, SIG_IGN);
  (void)!::write(2, "stub encoder starting\n", 22);
  if (mode == "not-ready") fail(70, "stub: cannot open the writer");
  if (mode == "hang") stall();
  reply("READY");
  std::string record;
  for (long index = 0;; ++index) {
    if (!read_record(&record)) fail(75, "input ended before the last frame; export cancelled");
    if (record.empty()) break;
    if (index == at && mode == "exit75") fail(75, "input ended inside a frame; export cancelled");
    if (index == at && mode == "stall") {
      if (!env("NUBO_STUB_MARK").empty()) std::ofstream(env("NUBO_STUB_MARK")) << "stalled";
      stall();
    }
    if (index == at && bad_once) {
      bad_once = false;
      reply("BAD frame is not a decodable image");
      continue;
    }
    reply(index % 2 ? "OK\r" : "OK");
  }
  std::string plan;
  if (!read_record(&plan)) fail(75, "input ended before the finish plan; export cancelled");
  std::ofstream(video, std::ios::binary) << "stub video of " << plan.size() << " plan bytes";
  if (mode == "outside") {
    reply("DONE /etc/hostname");
  } else {
    reply("DONE " + video);
  }
  return 0;
}
