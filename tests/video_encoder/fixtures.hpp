// Frames and sounds made at test time with ffmpeg's generators, and a helper that
// runs a whole encode.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "encoder_driver.hpp"

namespace videoenc_test {

// Generated images, each made on first use and kept for the test program's life.
class Fixtures {
public:
  const std::vector<std::string>& frames() const;  // 30 different 320x240 JPEG frames
  const std::string& red() const;                    // a solid red 64x48 JPEG
  const std::string& wrong_size() const;             // a 640x480 JPEG
  const std::string& png() const;                    // a 320x240 PNG with transparency
  const std::string& small() const;                  // a 64x48 JPEG test pattern

private:
  std::string make(const std::string& name, const std::string& args) const {
    const fs::path out = dir_.path() / name;
    auto r = run_shell("ffmpeg -nostdin -v error -y " + args + " " + quote(out.string()));
    if (r.status != 0) throw std::runtime_error("ffmpeg failed: " + args);
    return read_file(out);
  }
  TempDir dir_;
  friend const Fixtures& fixtures();
};

inline const Fixtures& fixtures() {
  static Fixtures* f = new Fixtures;
  return *f;
}

inline const std::vector<std::string>& Fixtures::frames() const {
  static const std::vector<std::string> frames = [this] {
    make("f%03d.jpg", "-f lavfi -i testsrc=size=320x240:rate=30 -frames:v 30 -q:v 3");
    std::vector<std::string> out;
    for (int i = 1; i <= 30; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.jpg", i);
      out.push_back(read_file(dir_.path() / name));
    }
    return out;
  }();
  return frames;
}

inline const std::string& Fixtures::red() const {
  static const std::string s = make("red.jpg", "-f lavfi -i color=c=red:s=64x48 -frames:v 1 -q:v 1");
  return s;
}

inline const std::string& Fixtures::wrong_size() const {
  static const std::string s = make("big.jpg", "-f lavfi -i testsrc=size=640x480 -frames:v 1");
  return s;
}

inline const std::string& Fixtures::png() const {
  static const std::string s =
      make("alpha.png", "-f lavfi -i testsrc=size=320x240 -frames:v 1 -vf format=rgba,colorchannelmixer=aa=0.5");
  return s;
}

inline const std::string& Fixtures::small() const {
  static const std::string s = make("small.jpg", "-f lavfi -i testsrc=size=64x48 -frames:v 1");
  return s;
}

// Makes a sound file with ffmpeg (lavfi source, output options, file).
inline fs::path make_sound(const fs::path& dir, const std::string& name, const std::string& lavfi,
                           const std::string& options = "") {
  fs::path p = dir / name;
  auto r = run_shell("ffmpeg -nostdin -v error -y -f lavfi -i " + quote(lavfi) + " " + options + " " + quote(p.string()));
  if (r.status != 0) throw std::runtime_error("ffmpeg failed for " + name);
  return p;
}

struct EncodeResult {
  std::vector<std::string> replies;  // READY, OK/BAD ... (DONE is in done_line)
  Encoder::Exit exit;
  std::string done_line;
};

// Runs one encode: READY, the frames, the end record, the plan, and the result.
inline EncodeResult encode(const fs::path& cwd, const std::string& video, int w, int h, int fps,
                           const std::vector<std::string>& frames, const nlohmann::json& plan,
                           long long bitrate = 2000000) {
  EncodeResult res;
  Encoder e({"encode", video, std::to_string(w), std::to_string(h), std::to_string(fps), std::to_string(bitrate)}, cwd);
  res.replies.push_back(e.read_line().value_or("<none>"));
  for (const auto& f : frames) res.replies.push_back(e.frame(f));
  e.send(be32(0));
  e.send_record(plan.dump());
  res.exit = e.finish();
  if (!res.exit.out.empty() && res.exit.out.back() == '\n') res.done_line = res.exit.out.substr(0, res.exit.out.size() - 1);
  return res;
}

inline nlohmann::json ffprobe_json(const fs::path& file, const std::string& entries, const std::string& extra = "") {
  auto r = run_shell("ffprobe -v error " + extra + " -show_entries " + quote(entries) + " -of json " + quote(file.string()));
  if (r.status != 0) return nlohmann::json();
  return nlohmann::json::parse(r.out, nullptr, false);
}

inline double to_double(const nlohmann::json& v) {
  if (v.is_string()) return std::stod(v.get<std::string>());
  if (v.is_number()) return v.get<double>();
  return NAN;
}

}  // namespace videoenc_test
