// Drives nubo-video-encoder over its three standard streams, and runs the outside
// checkers (ffmpeg, ffprobe, jq) for the tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace videoenc_test {

namespace fs = std::filesystem;

inline std::string encoder_path() { return std::string(NUBO_BIN_DIR) + "/nubo-video-encoder"; }

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string be32(std::uint32_t v) {
  std::string s(4, '\0');
  s[0] = static_cast<char>(v >> 24);
  s[1] = static_cast<char>(v >> 16);
  s[2] = static_cast<char>(v >> 8);
  s[3] = static_cast<char>(v);
  return s;
}

inline std::string record(const std::string& bytes) { return be32(static_cast<std::uint32_t>(bytes.size())) + bytes; }

// A fresh temporary folder, removed with the object.
class TempDir {
public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("nubo-videoenc-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

private:
  fs::path path_;
};

struct ToolResult {
  int status = -1;
  std::string out;
};

// Runs a shell command line, collecting standard output (standard error is
// passed through to the test log).
inline ToolResult run_shell(const std::string& command) {
  ToolResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// One encoder process with pipes on all three streams.
class Encoder {
public:
  Encoder(const std::vector<std::string>& args, const fs::path& cwd = fs::current_path()) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    std::vector<std::string> argv_store;
    argv_store.push_back(encoder_path());
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv;
      for (auto& a : argv_store) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::signal(SIGPIPE, SIG_IGN);
  }

  ~Encoder() {
    close_input();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Writes raw bytes; false when the encoder has closed its input.
  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t r = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (r > 0) done += static_cast<std::size_t>(r);
      else if (r < 0 && errno == EINTR) continue;
      else return false;
    }
    return true;
  }

  bool send_record(const std::string& bytes) { return send(record(bytes)); }

  // The next line on standard output without its line feed; nothing at the end.
  // Gives up after timeout_ms.
  std::optional<std::string> read_line(int timeout_ms = 20000) {
    for (;;) {
      auto nl = out_buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = out_buf_.substr(0, nl);
        out_buf_.erase(0, nl + 1);
        return line;
      }
      pollfd pfd{out_, POLLIN, 0};
      int pr = ::poll(&pfd, 1, timeout_ms);
      if (pr <= 0) return std::nullopt;
      char buf[4096];
      ssize_t r = ::read(out_, buf, sizeof buf);
      if (r <= 0) return std::nullopt;
      out_buf_.append(buf, static_cast<std::size_t>(r));
    }
  }

  // Sends a frame and answers its reply line.
  std::string frame(const std::string& bytes) {
    if (!send_record(bytes)) return "<input closed>";
    return read_line().value_or("<no reply>");
  }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  struct Exit {
    int status = -1;
    std::string out;  // what was left on standard output
    std::string err;
  };

  // Closes the input, waits for the exit and collects the rest of both outputs.
  Exit finish() {
    close_input();
    Exit e;
    e.out = drain(out_);
    e.out.insert(0, out_buf_);
    out_buf_.clear();
    e.err = drain(err_);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    waited_ = true;
    e.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return e;
  }

private:
  static std::string drain(int& fd) {
    std::string s;
    char buf[4096];
    for (;;) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) s.append(buf, static_cast<std::size_t>(r));
      else if (r < 0 && errno == EINTR) continue;
      else break;
    }
    ::close(fd);
    fd = -1;
    return s;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool waited_ = false;
  std::string out_buf_;
};

// Runs the encoder with only a command line (input closed at once).
inline Encoder::Exit run_encoder(const std::vector<std::string>& args, const fs::path& cwd = fs::current_path()) {
  Encoder e(args, cwd);
  return e.finish();
}

}  // namespace videoenc_test
