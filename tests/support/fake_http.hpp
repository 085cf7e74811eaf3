// Fake network peers on 127.0.0.1 for tests of the HTTP client and the
// services built on it. Two kinds:
// - FakeHttpServer: a routed cpp-httplib server (plain or TLS) whose handler
//   the test writes; every request is recorded with its arrival time.
// - ScriptedHttpServer: a raw socket server for byte-level behaviour (headers
//   in arrival order, answers cut short, answers that never come). It reads
//   one request per connection and answers with the next reply of its script.
// Both listen on an ephemeral port and stop when destroyed.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace nubo::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // the path as sent (or the absolute URL a proxy sees)
  std::vector<std::pair<std::string, std::string>> headers;  // arrival order (raw server), name order (httplib)
  std::string body;
  std::chrono::steady_clock::time_point arrival;

  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() == name.size() &&
          std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return v;
      }
    }
    return "";
  }
  bool has_header(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
      return h.first.size() == name.size() && std::equal(h.first.begin(), h.first.end(), name.begin(), [](char a, char b) {
               return std::tolower(a) == std::tolower(b);
             });
    });
  }
};

class FakeHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // A plain server.
  explicit FakeHttpServer(Handler handler) : server_(std::make_unique<httplib::Server>()) { start(std::move(handler)); }
  // A TLS server with this certificate chain and key (PEM files).
  FakeHttpServer(Handler handler, const std::string& cert_file, const std::string& key_file)
      : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())) {
    if (!server_->is_valid()) throw std::runtime_error("cannot load the test certificate");
    start(std::move(handler));
  }
  ~FakeHttpServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  std::string origin(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

 private:
  void start(Handler handler) {
    auto record_and_answer = [this, handler](const httplib::Request& req, httplib::Response& res) {
      RecordedRequest r;
      r.method = req.method;
      r.target = req.path;
      for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
      r.body = req.body;
      r.arrival = std::chrono::steady_clock::now();
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(r));
      }
      handler(req, res);
    };
    for (const char* pattern : {".*"}) {
      server_->Get(pattern, record_and_answer);
      server_->Post(pattern, record_and_answer);
      server_->Put(pattern, record_and_answer);
      server_->Delete(pattern, record_and_answer);
    }
    // A client starved by a busy machine may leave a large body unread for a
    // while: the library's 5 s would cut the transfer short.
    server_->set_write_timeout(120, 0);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a fake server to 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is ignored until the loop runs: wait for it, so that a server
    // nobody called can still be stopped.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

struct ScriptedReply {
  std::string bytes;       // written once the request has been read
  bool hold_open = false;  // then keep the connection open, silent, until the server stops
  // Large answers without holding them: after `bytes`, this many copies of
  // `filler` are streamed, then `tail`. The stream ends early when the client
  // stops reading.
  std::uint64_t filler_bytes = 0;
  char filler = 'x';
  std::string tail;
};

class ScriptedHttpServer {
 public:
  // One reply per connection, in order; the last one repeats.
  explicit ScriptedHttpServer(std::vector<ScriptedReply> script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { serve(); });
  }
  // A reply of a status line, headers and body with a matching Content-Length.
  static ScriptedReply answer(int status, const std::string& body,
                              const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return ScriptedReply{out, false};
  }
  ~ScriptedHttpServer() {
    stopping_ = true;
    (void)!::write(stop_pipe_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t connections() const { return connections_.load(); }

 private:
  // Waits for the fd to be readable; false when the server stops first.
  bool wait_readable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (true) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) return false;
      if (fds[0].revents) return true;
    }
  }

  void serve() {
    while (!stopping_) {
      if (!wait_readable(listen_fd_)) return;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::size_t index = connections_++;
      const ScriptedReply& reply = script_.empty() ? empty_ : script_[std::min(index, script_.size() - 1)];
      read_request(fd);
      bool open = send_all(fd, reply.bytes);
      if (open && reply.filler_bytes > 0) {
        const std::string chunk(64 * 1024, reply.filler);
        for (std::uint64_t left = reply.filler_bytes; open && left > 0;) {
          std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
          open = send_all(fd, std::string_view(chunk.data(), n));
          left -= n;
        }
      }
      if (open) open = send_all(fd, reply.tail);
      if (reply.hold_open) {
        // Silent until the server stops (the client gives up first).
        pollfd fds[1] = {{stop_pipe_[0], POLLIN, 0}};
        while (::poll(fds, 1, -1) < 0 && errno == EINTR) {
        }
      }
      ::close(fd);
    }
  }

  // False once the client has gone.
  static bool send_all(int fd, std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void read_request(int fd) {
    std::string data;
    char buf[65536];
    std::size_t head_end = std::string::npos;
    while (head_end == std::string::npos) {
      if (!wait_readable(fd)) return;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
      head_end = data.find("\r\n\r\n");
    }
    RecordedRequest r;
    r.arrival = std::chrono::steady_clock::now();
    std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.find(' ', sp1 + 1);
    r.method = request_line.substr(0, sp1);
    r.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        r.headers.emplace_back(line.substr(0, colon), value);
      }
      pos = e + 2;
    }
    std::size_t length = 0;
    std::string cl = r.header("Content-Length");
    if (!cl.empty()) length = std::stoul(cl);
    std::string body = data.substr(head_end + 4);
    while (body.size() < length) {
      if (!wait_readable(fd)) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      body.append(buf, static_cast<std::size_t>(n));
    }
    r.body = body;
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
  }

  std::vector<ScriptedReply> script_;
  ScriptedReply empty_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
inline int closed_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace nubo::testing
