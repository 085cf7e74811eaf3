// Shared pieces of the export writer tests: a core app in a temporary home,
// command calls, JPEG/PNG fixtures made with the real encoders, outside tools.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include "app/app.hpp"
#include "core/dispatcher.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"

namespace nubo::ewtest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// mkdtemp fills in the trailing X characters in place, so the template has to live in a mutable
// string and keep them at its very end. The result is made canonical so that a symlink in the temp
// path cannot make later path comparisons differ. The folder belongs to the caller; nothing here
// deletes it.
inline fs::path make_temp_dir(const std::string& tag) {
  std::string templ = (fs::temp_directory_path() / ("nubo-" + tag + "-XXXXXX")).string();
  char* made = ::mkdtemp(templ.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  return fs::canonical(made);
}

// A file that cannot be opened gives the same empty result as an empty file, so check for
// existence separately where the difference matters.
inline Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held before, since the stream is opened without append.
inline void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs a shell command; answers its standard output (and stderr if asked) and sets *status.
inline std::string run_shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  // pclose answers a wait status, not an exit code, so it is unpacked here; -1 stands for a
  // command that did not exit by itself, such as one ended by a signal.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Judges by the exit status of the shell's own lookup. The name is pasted into the command as it
// is, so it must be a plain command word.
inline bool have_tool(const std::string& name) {
  int status = 0;
  run_shell("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

// Wraps a path as one shell word. Inside single quotes nothing can be escaped, so a quote in the
// path closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
inline std::string quote(const fs::path& p) {
  std::string s = p.string(), out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// ----- fixtures -----

// A JPEG from libjpeg-turbo: a gradient with some structure.
inline Bytes make_jpeg(int width, int height, int components = 3, bool progressive = false, int quality = 90) {
  tjhandle tj = tjInitCompress();
  const int pf = components == 1 ? TJPF_GRAY : TJPF_RGB;
  // One byte per pixel for gray, three for RGB, so 120 x 80 in RGB takes 28800 bytes. The cast
  // comes first to keep the product out of int arithmetic.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * tjPixelSize[pf]);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* px = &pixels[(static_cast<std::size_t>(y) * width + x) * tjPixelSize[pf]];
      // Channels differ through the factor c + 1, and the mask wraps the sum into a byte. For x =
      // 2, y = 1 the first channel is 14 + 3 + 3 = 20 and the second 28 + 3 + 3 = 34.
      for (int c = 0; c < tjPixelSize[pf]; ++c) px[c] = static_cast<unsigned char>((x * (c + 1) * 7 + y * 3 + ((x ^ y) & 31)) & 255);
    }
  }
  // A null pointer with size 0 lets tjCompress2 allocate the output itself, which is why it must
  // go back through tjFree, and only after the bytes are copied out.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
  tjCompress2(tj, pixels.data(), width, 0, height, pf, &jpeg, &size,
              components == 1 ? TJSAMP_GRAY : TJSAMP_420, quality, flags);
  Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

// Inserts a marker segment right after SOI.
inline Bytes insert_segment_after_soi(const Bytes& jpeg, std::uint8_t marker, const Bytes& payload) {
  // SOI is the first two bytes, so the input must hold at least those.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.push_back(0xFF);
  out.push_back(marker);
  // The length field counts its own two bytes: a payload of 3 bytes is stored as 00 05. It has 16
  // bits, so the payload can be at most 65533 bytes.
  std::size_t len = payload.size() + 2;
  out.push_back(static_cast<std::uint8_t>(len >> 8));
  out.push_back(static_cast<std::uint8_t>(len));
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Most significant byte first, as PNG stores its integers: 300 becomes 00 00 01 2C.
inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length field counts the data alone, without type or checksum. The type must have four
// characters, because the checksum call reads exactly four from it. bad_crc flips the lowest bit
// of the stored checksum and leaves the chunk's layout intact.
inline Bytes png_chunk(const std::string& type, const Bytes& data, bool bad_crc = false) {
  Bytes out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put_be32(out, static_cast<std::uint32_t>(crc) ^ (bad_crc ? 1u : 0u));
  return out;
}

inline const Bytes& png_signature() {
  static const Bytes sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return sig;
}

// The bit depth and colour type given here promise three bytes per pixel, which the rows built by
// make_png have to match.
inline Bytes png_ihdr(std::uint32_t w, std::uint32_t h) {
  Bytes d;
  put_be32(d, w);
  put_be32(d, h);
  d.insert(d.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  return d;
}

// An RGB PNG with real compressed rows; extra chunks go between IHDR and IDAT.
inline Bytes make_png(std::uint32_t w, std::uint32_t h, const std::vector<Bytes>& extra_chunks = {}) {
  Bytes raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Every PNG row starts with a filter byte, and 0 means unfiltered. A 50 x 40 image therefore
    // has 40 * (1 + 150) = 6040 raw bytes.
    raw.push_back(0);
    for (std::uint32_t x = 0; x < w; ++x) {
      raw.push_back(static_cast<std::uint8_t>(x * 5));
      raw.push_back(static_cast<std::uint8_t>(y * 3));
      raw.push_back(static_cast<std::uint8_t>(x ^ y));
    }
  }
  // compressBound gives the worst case for the buffer; compress2 then overwrites clen with the
  // real length, and the resize cuts off the unused tail.
  uLongf clen = compressBound(static_cast<uLong>(raw.size()));
  Bytes comp(clen);
  compress2(comp.data(), &clen, raw.data(), static_cast<uLong>(raw.size()), 6);
  comp.resize(clen);
  Bytes out = png_signature();
  Bytes ihdr = png_chunk("IHDR", png_ihdr(w, h));
  out.insert(out.end(), ihdr.begin(), ihdr.end());
  // Extra chunks are copied as they are, so they must already be framed, for instance by
  // png_chunk.
  for (const auto& c : extra_chunks) out.insert(out.end(), c.begin(), c.end());
  Bytes idat = png_chunk("IDAT", comp);
  out.insert(out.end(), idat.begin(), idat.end());
  Bytes iend = png_chunk("IEND", {});
  out.insert(out.end(), iend.begin(), iend.end());
  return out;
}

// ----- the app -----

// One core app per test program (the application's own folders are set once per process).
struct TestApp {
  fs::path home;
  std::unique_ptr<CoreApp> app;

  static TestApp& get() {
    // The static local is set up once, on first use. The instance is not deleted, so the app is
    // not torn down at exit and its home folder stays on disk.
    static TestApp* instance = [] {
      auto* t = new TestApp();
      t->home = make_temp_dir("export-app");
      SetupOptions options;
      options.cache_dir = t->home / "cache";
      options.data_dir = t->home / "data";
      options.start_background_threads = false;
      t->app = build_core_app(options);
      return t;
    }();
    return *instance;
  }

  Dispatcher& dispatcher() { return *app->dispatcher; }
  AppContext& context() { return app->context; }
  // Relies on build_core_app having registered a GrantSet, since the result of try_state is
  // dereferenced unchecked.
  GrantSet& grants() { return *app->context.try_state<GrantSet>(); }
};

inline Reply call_json(const std::string& name, Json args) {
  Call c;
  c.name = name;
  c.args = std::move(args);
  return TestApp::get().dispatcher().call_sync(std::move(c));
}

inline std::string percent_encode(const std::string& s) { return percent_encode_component(s); }

// The metadata travels percent-encoded in the nubo-export header, which leaves the body free for
// the file's bytes alone.
inline Reply call_raw(const std::string& name, const Json& meta, Bytes body) {
  Call c;
  c.name = name;
  c.raw = true;
  c.body = std::move(body);
  c.headers["nubo-export"] = percent_encode(json_dump(meta));
  return TestApp::get().dispatcher().call_sync(std::move(c));
}

// Sends the header text untouched, so tests can pass broken encodings; nullopt leaves the header
// out, and raw = false sends a body on a call not marked raw.
inline Reply call_raw_header(const std::string& name, std::optional<std::string> header, Bytes body, bool raw = true) {
  Call c;
  c.name = name;
  c.raw = raw;
  c.body = std::move(body);
  if (header) c.headers["nubo-export"] = *header;
  return TestApp::get().dispatcher().call_sync(std::move(c));
}

inline Json ok(const Reply& r) {
  // EXPECT_EQ records a failure but lets the test run on, so the return below keeps an error reply
  // from being handed back as a result.
  EXPECT_EQ(r.kind, Reply::Kind::Json) << r.body;
  if (r.kind != Reply::Kind::Json) return Json();
  return *parse_json_strict(r.body);
}

// {"code","message"} of an error reply (empty code when the reply is not an error).
struct ErrorReply {
  std::string code, message;
};
inline ErrorReply err(const Reply& r) {
  EXPECT_EQ(r.kind, Reply::Kind::Error) << r.body;
  if (r.kind != Reply::Kind::Error) return {};
  Json j = *parse_json_strict(r.body);
  return {j["code"].get<std::string>(), j["message"].get<std::string>()};
}

// A granted, writable base folder for exports.
inline fs::path granted_base(const std::string& tag) {
  fs::path base = make_temp_dir(tag);
  // Grants pile up in the shared app's set, but each call makes a fresh folder, so tests do not
  // share a base. The caller removes the folder.
  TestApp::get().grants().grant_folder(base.string(), true);
  return base;
}

inline Json begin_export(const fs::path& base, const std::string& folder = "Album") {
  return ok(call_json("export_begin", {{"request", {{"baseDir", base.string()}, {"folderName", folder}}}}));
}

// Directory order is unspecified, hence the sort. Hidden entries are included, which lets an exact
// comparison also reveal leftover temporaries.
inline std::vector<std::string> list_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace nubo::ewtest
