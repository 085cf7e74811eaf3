// What a broken or hostile server may send back in place of an answer, for
// the tests of every client that reads one: a 200 that stalls in the middle
// of its body, a 100 MB body (streamed by the fake, never held by it), a body
// that is not JSON, and JSON nested 10,000 deep. Each runs on its own
// ScriptedHttpServer on 127.0.0.1; the memory a call takes is measured in the
// test process itself (peak resident size, /proc/self/clear_refs).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_http.hpp"
#include "proc_status.hpp"

namespace nubo::testing {

enum class Hostile { StallsMidBody, HundredMegabytes, NotJson, Nested10000 };

struct HostileAnswer {
  Hostile kind;
  std::string name;
  ScriptedReply reply;
};

inline constexpr std::uint64_t kHostileBodyBytes = 100'000'000;

inline std::vector<HostileAnswer> hostile_answers() {
  std::string json_head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  // The head promises 4 KiB; a few bytes come, then nothing until the client gives up.
  ScriptedReply stall{json_head + "Content-Length: 4096\r\n\r\n{\"balanceTenths\":12", true};
  // A complete JSON object of exactly 100 MB, should a client read it all.
  const std::string prefix = "{\"pad\":\"";
  const std::string tail = "\"}";
  ScriptedReply huge{json_head + "Content-Length: " + std::to_string(kHostileBodyBytes) + "\r\nConnection: close\r\n\r\n" +
                         prefix,
                     false, kHostileBodyBytes - prefix.size() - tail.size(), 'x', tail};
  std::string nested;
  for (int i = 0; i < 10'000; ++i) nested += "{\"a\":";
  nested += "1" + std::string(10'000, '}');
  return {
      {Hostile::StallsMidBody, "stalls mid-body", stall},
      {Hostile::HundredMegabytes, "100 MB body", huge},
      {Hostile::NotJson, "not JSON",
       ScriptedHttpServer::answer(200, "<html><body>502 Bad Gateway</body></html>", {{"Content-Type", "text/html"}})},
      {Hostile::Nested10000, "JSON nested 10,000 deep", ScriptedHttpServer::answer(200, nested)},
  };
}

// How long a piece of work took and how far the process's peak resident size
// rose above where it stood when the work began (none when the system cannot
// tell). Runs in this process: the fakes' threads count too, and they hold
// little (a large answer is streamed).
struct MeasuredWork {
  double seconds = 0;
  std::optional<std::uint64_t> peak_growth;
};

inline MeasuredWork measure_work(const std::function<void()>& work) {
  bool reset = proc_status::reset_peak();
  std::uint64_t base = proc_status::status_bytes("VmRSS");
  auto start = std::chrono::steady_clock::now();
  work();
  MeasuredWork out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (reset) {
    std::uint64_t peak = proc_status::status_bytes("VmHWM");
    out.peak_growth = peak > base ? peak - base : 0;
  }
  return out;
}

inline constexpr std::uint64_t kHostileMemoryBound = 200ull * 1024 * 1024;

}  // namespace nubo::testing
