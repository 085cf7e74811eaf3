// A ZIP writer for tests in which every field can lie: each entry's local
// header and central record are written from fields of their own, a central
// record may point at another entry's local header, and the end record can
// declare anything. Nothing is checked; that is the point.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace nubo::testing_support {

struct RawFields {
  std::uint16_t version_made_by = 0x031E;  // Unix, version 3.0
  std::uint16_t version_needed = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0x21;  // 1980-01-01
  std::uint32_t crc = 0;
  // Sizes of 4 GiB or more go into a ZIP64 extra field (central records only).
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::string name;
  std::string extra;
  std::uint32_t external = 0100644u << 16;
};

struct RawEntry {
  RawFields local;
  RawFields central;
  std::string payload;  // the bytes after the local header
  // The central record names the local header of this other entry instead
  // of its own (which is then not written at all).
  std::optional<std::size_t> central_points_at;
};

struct RawEnd {
  std::optional<std::uint64_t> entry_count;  // the declared count, default: the records written
};

inline std::string raw_deflate_bytes(const std::string& data, int level = 6) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Raw Deflate of `n` zero bytes, made piece by piece (no n-byte buffer), and
// the CRC-32 of those zeros.
inline std::pair<std::string, std::uint32_t> raw_deflate_zeros(std::uint64_t n) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string in(1 << 20, '\0'), out;
  std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, Z_NULL, 0));
  std::string buf(1 << 16, '\0');
  for (std::uint64_t left = n;;) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
    crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(in.data()), piece));
    left -= piece;
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(piece);
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&zs, flush);
      out.append(buf.data(), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&zs);
  return {out, crc};
}

// A deflated entry of `n` zero bytes (declare another size to make it lie).
inline RawEntry raw_zeros_entry(const std::string& name, std::uint64_t n) {
  auto [payload, crc] = raw_deflate_zeros(n);
  RawEntry e;
  e.payload = std::move(payload);
  e.local.name = name;
  e.local.method = 8;
  e.local.crc = crc;
  e.local.compressed = e.payload.size();
  e.local.uncompressed = n;
  e.central = e.local;
  return e;
}

inline std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// An honest entry (stored, or deflated at level 6); change its fields to make it lie.
inline RawEntry raw_entry(const std::string& name, const std::string& content, bool deflate = false) {
  RawEntry e;
  e.payload = deflate ? raw_deflate_bytes(content) : content;
  e.local.name = name;
  e.local.method = deflate ? 8 : 0;
  e.local.crc = crc_of(content);
  e.local.compressed = e.payload.size();
  e.local.uncompressed = content.size();
  e.central = e.local;
  return e;
}

namespace raw_zip_detail {
inline void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline std::uint32_t clamp32(std::uint64_t v) { return v >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }
}  // namespace raw_zip_detail

inline std::string raw_zip(const std::vector<RawEntry>& entries, const RawEnd& end = {}) {
  using namespace raw_zip_detail;
  std::string out;
  std::vector<std::uint64_t> offsets(entries.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    if (e.central_points_at) continue;
    const RawFields& f = e.local;
    offsets[i] = out.size();
    put32(out, 0x04034b50);
    put16(out, f.version_needed);
    put16(out, f.flags);
    put16(out, f.method);
    put16(out, f.time);
    put16(out, f.date);
    put32(out, f.crc);
    put32(out, clamp32(f.compressed));
    put32(out, clamp32(f.uncompressed));
    put16(out, static_cast<std::uint32_t>(f.name.size()));
    put16(out, static_cast<std::uint32_t>(f.extra.size()));
    out += f.name;
    out += f.extra;
    out += e.payload;
  }
  std::string central;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    const RawFields& f = e.central;
    std::uint64_t offset = offsets[e.central_points_at.value_or(i)];
    std::string zip64;
    if (f.uncompressed >= 0xFFFFFFFFull) put64(zip64, f.uncompressed);
    if (f.compressed >= 0xFFFFFFFFull) put64(zip64, f.compressed);
    std::string extra = f.extra;
    if (!zip64.empty()) {
      std::string x;
      put16(x, 0x0001);
      put16(x, static_cast<std::uint32_t>(zip64.size()));
      extra = x + zip64 + extra;
    }
    put32(central, 0x02014b50);
    put16(central, f.version_made_by);
    put16(central, zip64.empty() ? f.version_needed : 45);
    put16(central, f.flags);
    put16(central, f.method);
    put16(central, f.time);
    put16(central, f.date);
    put32(central, f.crc);
    put32(central, clamp32(f.compressed));
    put32(central, clamp32(f.uncompressed));
    put16(central, static_cast<std::uint32_t>(f.name.size()));
    put16(central, static_cast<std::uint32_t>(extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, f.external);
    put32(central, static_cast<std::uint32_t>(offset));
    central += f.name;
    central += extra;
  }
  std::uint64_t cd_offset = out.size();
  out += central;
  std::uint64_t count = end.entry_count.value_or(entries.size());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(count & 0xFFFF));
  put16(out, static_cast<std::uint32_t>(count & 0xFFFF));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, static_cast<std::uint32_t>(cd_offset));
  put16(out, 0);
  return out;
}

}  // namespace nubo::testing_support
