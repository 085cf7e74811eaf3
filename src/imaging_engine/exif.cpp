/*
 * Finds the Exif block of an image by its container format and turns a few of its tags into a
 * capture time and an orientation. The leading bytes pick a walker for the container, which yields
 * a copy of the TIFF-structured block or none; parse_tiff_exif then reads IFD0 and after it the
 * Exif IFD that IFD0 points to. Offsets and lengths come from the file itself, so a range has to
 * be checked before the raw integer readers touch it. Damaged input is answered with none or with
 * the fields read so far.
 */
#include "imaging_engine/exif.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace nubo {

namespace {

constexpr std::size_t kMaxExifRead = 64u << 20;  // bytes of a file scanned for its Exif block

// Integer access to a TIFF block in the byte order of its header. Only has() checks bounds; u16
// and u32 read blindly, so the caller must prove the range first.
struct TiffReader {
  std::string_view d;
  bool le = true;

  // Subtracting after off <= size is known cannot wrap, while off + n could with values from the
  // file.
  bool has(std::uint64_t off, std::uint64_t n) const { return off <= d.size() && n <= d.size() - off; }
  std::uint16_t u16(std::size_t off) const {
    auto b = reinterpret_cast<const unsigned char*>(d.data() + off);
    return le ? static_cast<std::uint16_t>(b[0] | (b[1] << 8)) : static_cast<std::uint16_t>((b[0] << 8) | b[1]);
  }
  std::uint32_t u32(std::size_t off) const {
    auto b = reinterpret_cast<const unsigned char*>(d.data() + off);
    return le ? (std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24))
              : ((std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]));
  }
};

// `entry` is the start of a 12-byte IFD entry that visit_ifd has already bounds-checked: tag at
// +0, type at +2, count at +4, value at +8. The text is cut at its first zero byte.
std::optional<std::string> ascii_value(const TiffReader& r, std::size_t entry) {
  std::uint16_t type = r.u16(entry + 2);
  std::uint32_t count = r.u32(entry + 4);
  if (type != 2 && type != 7 && type != 1) return std::nullopt;  // ASCII (UNDEFINED/BYTE tolerated)
  if (count == 0 || count > 4096) return std::nullopt;
  // Up to 4 bytes sit in the value field itself, longer text at the offset stored there. A
  // 19-character date plus its zero byte has count 20, so +8 holds an offset.
  std::size_t off = count <= 4 ? entry + 8 : r.u32(entry + 8);
  if (!r.has(off, count)) return std::nullopt;
  std::string s(r.d.substr(off, count));
  auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

std::optional<int> short_value(const TiffReader& r, std::size_t entry) {
  std::uint16_t type = r.u16(entry + 2);
  std::uint32_t count = r.u32(entry + 4);
  if (count < 1) return std::nullopt;
  // A SHORT occupies the first two bytes of the value field in either byte order. Read as u32, a
  // big-endian 6 (00 06 00 00) would come out as 0x00060000.
  if (type == 3) return r.u16(entry + 8);
  if (type == 4) return static_cast<int>(r.u32(entry + 8) & 0xFFFF);
  return std::nullopt;
}

// Visits the entries of one IFD; answers false when the IFD is unreadable.
template <class F>
bool visit_ifd(const TiffReader& r, std::uint32_t offset, F&& f) {
  if (!r.has(offset, 2)) return false;
  std::uint16_t n = r.u16(offset);
  if (n > 2000) return false;
  for (std::uint16_t i = 0; i < n; ++i) {
    // Entries follow the 2-byte count, 12 bytes each: in an IFD at offset 8, entry 3 starts at 8 +
    // 2 + 36 = 46.
    std::size_t e = offset + 2 + std::size_t(i) * 12;
    // Entries before the cut have already been passed to f, so what they set survives the false
    // answer.
    if (!r.has(e, 12)) return false;
    f(r.u16(e), e);
  }
  return true;
}

bool starts(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

std::uint32_t be32(std::string_view d, std::size_t off) {
  auto b = reinterpret_cast<const unsigned char*>(d.data() + off);
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}
std::uint32_t le32(std::string_view d, std::size_t off) {
  auto b = reinterpret_cast<const unsigned char*>(d.data() + off);
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

std::optional<std::string> strip_exif_prefix(std::string_view block) {
  // The explicit length keeps the two zero bytes, at which a plain literal would end. The prefix
  // is optional here because not every container stores it.
  if (starts(block, std::string_view("Exif\0\0", 6))) block.remove_prefix(6);
  if (starts(block, "II") || starts(block, "MM")) return std::string(block);
  return std::nullopt;
}

// Walks the marker segments after the 2-byte start marker, which the caller must have checked. A
// segment that runs past the end of `d` gives none, so a partly read file can be tried again with
// more bytes.
std::optional<std::string> jpeg_exif(std::string_view d) {
  std::size_t p = 2;
  for (int markers = 0; markers < 256 && p + 4 <= d.size(); ++markers) {
    if (static_cast<unsigned char>(d[p]) != 0xFF) return std::nullopt;
    unsigned char m = static_cast<unsigned char>(d[p + 1]);
    // Fill byte: a marker may be preceded by extra 0xFF bytes, so step one byte and look again.
    if (m == 0xFF) { ++p; continue; }
    // End of image or start of scan: the header segments are over.
    if (m == 0xD9 || m == 0xDA) return std::nullopt;
    // These markers stand alone, with no length field behind them.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { p += 2; continue; }
    // The length counts its own two bytes but not the marker. With p = 2 and len = 16 the payload
    // is the 14 bytes from 6 on, and the next marker is at 20.
    std::size_t len = (static_cast<unsigned char>(d[p + 2]) << 8) | static_cast<unsigned char>(d[p + 3]);
    if (len < 2 || p + 2 + len > d.size()) return std::nullopt;
    std::string_view payload = d.substr(p + 4, len - 2);
    if (m == 0xE1 && starts(payload, std::string_view("Exif\0\0", 6))) return strip_exif_prefix(payload);
    p += 2 + len;
  }
  return std::nullopt;
}

std::optional<std::string> png_exif(std::string_view d) {
  // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and a
  // trailing CRC, which is not verified.
  std::size_t p = 8;
  while (p + 12 <= d.size()) {
    std::uint32_t len = be32(d, p);
    std::string_view type = d.substr(p + 4, 4);
    // The loop condition guarantees p + 12 <= size, so this subtraction cannot wrap.
    if (len > d.size() - p - 12) return std::nullopt;
    if (type == "eXIf") return strip_exif_prefix(d.substr(p + 8, len));
    if (type == "IDAT" || type == "IEND") return std::nullopt;
    p += 12 + std::size_t(len);
  }
  return std::nullopt;
}

std::optional<std::string> webp_exif(std::string_view d) {
  std::size_t p = 12;
  while (p + 8 <= d.size()) {
    std::uint32_t len = le32(d, p + 4);
    std::string_view type = d.substr(p, 4);
    if (len > d.size() - p - 8) return std::nullopt;
    if (type == "EXIF") return strip_exif_prefix(d.substr(p + 8, len));
    // RIFF chunks are padded to an even length: 5 data bytes advance p by 8 + 5 + 1 = 14.
    p += 8 + std::size_t(len) + (len & 1);
  }
  return std::nullopt;
}

// ISOBMFF (HEIF/HEIC/AVIF): the "Exif" item of the meta box through iinf + iloc.
struct Box {
  std::string_view type;
  std::string_view body;
};

// Reads the box at `p` and moves `p` past it; on failure `p` stays put. The returned views point
// into `d`, so they live only as long as its bytes.
std::optional<Box> next_box(std::string_view d, std::size_t& p) {
  if (p + 8 > d.size()) return std::nullopt;
  std::uint64_t size = be32(d, p);
  std::size_t header = 8;
  std::string_view type = d.substr(p + 4, 4);
  // Size 1 means a 64-bit size follows the type; size 0 means the box runs to the end of the
  // enclosing data.
  if (size == 1) {
    if (p + 16 > d.size()) return std::nullopt;
    size = (std::uint64_t(be32(d, p + 8)) << 32) | be32(d, p + 12);
    header = 16;
  } else if (size == 0) {
    size = d.size() - p;
  }
  // The size includes the header, so a smaller one is damage. Refusing it also makes sure that `p`
  // moves forward and the callers' loops end.
  if (size < header || size > d.size() - p) return std::nullopt;
  Box b{type, d.substr(p + header, size - header)};
  p += size;
  return b;
}

// Big-endian integer of a width chosen by the file. Width 0 stands for an absent field and reads
// as 0. `ok` is only ever cleared, so a run of reads can share one check at the end.
std::uint64_t read_be(std::string_view d, std::size_t& p, int bytes, bool& ok) {
  if (bytes == 0) return 0;
  if (p + bytes > d.size()) { ok = false; return 0; }
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(d[p + i]);
  p += bytes;
  return v;
}

// Two steps: iinf gives the id of the item typed "Exif", iloc gives the byte ranges of that id.
// The two boxes may come in either order, so iloc is only remembered during the scan and read
// afterwards.
std::optional<std::string> heif_exif(std::string_view d) {
  std::size_t p = 0;
  std::optional<Box> meta;
  while (auto b = next_box(d, p)) {
    if (b->type == "meta") { meta = b; break; }
  }
  if (!meta || meta->body.size() < 4) return std::nullopt;
  std::string_view mb = meta->body.substr(4);  // full box: version + flags
  std::optional<std::uint32_t> exif_item;
  std::optional<Box> iloc;
  std::size_t q = 0;
  while (auto b = next_box(mb, q)) {
    if (b->type == "iinf") {
      std::string_view ib = b->body;
      if (ib.size() < 4) continue;
      int version = static_cast<unsigned char>(ib[0]);
      std::size_t r = 4;
      bool ok = true;
      std::uint64_t n = read_be(ib, r, version == 0 ? 2 : 4, ok);
      for (std::uint64_t i = 0; ok && i < n && i < 100000; ++i) {
        auto infe = next_box(ib, r);
        if (!infe) break;
        if (infe->type != "infe" || infe->body.size() < 4) continue;
        int iv = static_cast<unsigned char>(infe->body[0]);
        // Item entries carry a four-character type only from version 2 on; older ones cannot be
        // matched.
        if (iv < 2) continue;
        std::size_t s = 4;
        std::uint64_t id = read_be(infe->body, s, iv == 2 ? 2 : 4, ok);
        s += 2;  // protection index
        if (ok && s + 4 <= infe->body.size() && infe->body.substr(s, 4) == "Exif") exif_item = static_cast<std::uint32_t>(id);
      }
    } else if (b->type == "iloc") {
      iloc = b;
    }
  }
  if (!exif_item || !iloc) return std::nullopt;
  std::string_view lb = iloc->body;
  if (lb.size() < 6) return std::nullopt;
  int version = static_cast<unsigned char>(lb[0]);
  std::size_t r = 4;
  // Two bytes hold four field widths, one per nibble: 0x44 means 4-byte offsets and 4-byte
  // lengths. The index width counts only in versions 1 and 2.
  int offset_size = static_cast<unsigned char>(lb[r]) >> 4, length_size = static_cast<unsigned char>(lb[r]) & 15;
  int base_size = static_cast<unsigned char>(lb[r + 1]) >> 4, index_size = (version == 1 || version == 2) ? (static_cast<unsigned char>(lb[r + 1]) & 15) : 0;
  r += 2;
  bool ok = true;
  std::uint64_t count = read_be(lb, r, version < 2 ? 2 : 4, ok);
  // Entries of other items have to be read in full as well, since their length follows from their
  // fields and `r` must land on the next entry.
  for (std::uint64_t i = 0; ok && i < count && i < 100000; ++i) {
    std::uint64_t id = read_be(lb, r, version < 2 ? 2 : 4, ok);
    int method = 0;
    if (version == 1 || version == 2) method = static_cast<int>(read_be(lb, r, 2, ok) & 15);
    read_be(lb, r, 2, ok);  // data reference index
    std::uint64_t base = read_be(lb, r, base_size, ok);
    std::uint64_t extents = read_be(lb, r, 2, ok);
    std::string item;
    for (std::uint64_t e = 0; ok && e < extents && e < 1000; ++e) {
      if (index_size) read_be(lb, r, index_size, ok);
      std::uint64_t off = read_be(lb, r, offset_size, ok);
      std::uint64_t len = read_be(lb, r, length_size, ok);
      if (!ok) break;
      // Method 0 counts offsets from the start of the file, hence `d` and not the meta box. With
      // another method the item stays empty and the answer is none.
      if (id == *exif_item && method == 0) {
        std::uint64_t start = base + off;
        if (start > d.size() || len > d.size() - start || len > (16u << 20)) return std::nullopt;
        item.append(d.substr(start, len));
      }
    }
    if (id == *exif_item) {
      if (item.size() < 4) return std::nullopt;
      // The item opens with a 4-byte count of bytes to skip before the TIFF header: with a count
      // of 6 the block starts at byte 10.
      std::uint32_t skip = be32(item, 0);
      if (skip > item.size() - 4) return std::nullopt;
      return strip_exif_prefix(std::string_view(item).substr(4 + skip));
    }
  }
  return std::nullopt;
}

// Fuji RAF: an embedded JPEG whose offset is stored at byte 84.
std::optional<std::string> raf_exif(std::string_view d) {
  if (d.size() < 92) return std::nullopt;
  std::uint32_t off = be32(d, 84), len = be32(d, 88);
  if (off > d.size() || len > d.size() - off) return std::nullopt;
  std::string_view jpg = d.substr(off, len);
  // jpeg_exif skips the first two bytes unseen, so the start marker is checked here.
  if (jpg.size() < 4 || static_cast<unsigned char>(jpg[0]) != 0xFF || static_cast<unsigned char>(jpg[1]) != 0xD8) return std::nullopt;
  return jpeg_exif(jpg);
}

// Takes "YYYY:MM:DD HH:MM:SS" at fixed positions and ignores what follows the 19th character. `v`
// may be partly written when the answer is false.
bool parse_date(std::string_view s, int v[6]) {
  if (s.size() < 19) return false;
  static const int starts_at[6] = {0, 5, 8, 11, 14, 17};
  static const int lens[6] = {4, 2, 2, 2, 2, 2};
  if (s[4] != ':' || s[7] != ':' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  for (int i = 0; i < 6; ++i) {
    int x = 0;
    for (int k = 0; k < lens[i]; ++k) {
      char c = s[starts_at[i] + k];
      if (c < '0' || c > '9') return false;
      x = x * 10 + (c - '0');
    }
    v[i] = x;
  }
  return true;
}

// Takes "+07:00" as '+', 7, 0. The outputs are written only when the whole text fits.
bool parse_offset(std::string_view s, char& sign, int& hh, int& mm) {
  if (s.size() < 6) return false;
  if (s[0] != '+' && s[0] != '-') return false;
  if (s[3] != ':') return false;
  for (int i : {1, 2, 4, 5})
    if (s[i] < '0' || s[i] > '9') return false;
  sign = s[0];
  hh = (s[1] - '0') * 10 + (s[2] - '0');
  mm = (s[4] - '0') * 10 + (s[5] - '0');
  // "-00:00" is written as "+00:00", so a zero offset has one form.
  if (hh == 0 && mm == 0) sign = '+';
  return true;
}

}  // namespace

// Only the byte order mark is checked, not the number behind it, because find_exif_block also lets
// through raw files whose headers differ there.
ExifFields parse_tiff_exif(std::string_view tiff) {
  ExifFields f;
  TiffReader r{tiff};
  if (tiff.size() < 8) return f;
  if (starts(tiff, "II")) r.le = true;
  else if (starts(tiff, "MM")) r.le = false;
  else return f;
  std::uint32_t ifd0 = r.u32(4);
  std::optional<std::uint32_t> exif_ifd;
  // The result of visit_ifd is ignored on purpose: a truncated IFD still leaves the fields read
  // before the damage.
  visit_ifd(r, ifd0, [&](std::uint16_t tag, std::size_t e) {
    switch (tag) {
      case 0x0112: f.orientation = short_value(r, e); break;
      case 0x0132: f.date_time = ascii_value(r, e); break;
      case 0x8769:
        if (r.u16(e + 2) == 4 || r.u16(e + 2) == 13) exif_ifd = r.u32(e + 8);
        break;
      default: break;
    }
  });
  // The Exif IFD is visited after the IFD0 walk is done; a pointer back to IFD0 itself is not
  // followed.
  if (exif_ifd && *exif_ifd != ifd0) {
    visit_ifd(r, *exif_ifd, [&](std::uint16_t tag, std::size_t e) {
      switch (tag) {
        case 0x9003: f.date_time_original = ascii_value(r, e); break;
        case 0x9004: f.date_time_digitized = ascii_value(r, e); break;
        case 0x9010: f.offset_time = ascii_value(r, e); break;
        case 0x9011: f.offset_time_original = ascii_value(r, e); break;
        case 0x9012: f.offset_time_digitized = ascii_value(r, e); break;
        default: break;
      }
    });
  }
  return f;
}

std::optional<std::string> find_exif_block(std::string_view d) {
  // Twelve bytes cover the fixed-position checks below, of which "WEBP" at 8 to 11 reaches
  // furthest.
  if (d.size() < 12) return std::nullopt;
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(d[i]); };
  if (u(0) == 0xFF && u(1) == 0xD8) return jpeg_exif(d);
  if (starts(d, "II*\0") || starts(d, std::string_view("MM\0*", 4)) || starts(d, "IIRO") || starts(d, std::string_view("IIU\0", 4)) ||
      starts(d, "MMOR"))
    return std::string(d);
  if (starts(d, "\x89PNG\r\n\x1a\n")) return png_exif(d);
  if (starts(d, "RIFF") && d.substr(8, 4) == "WEBP") return webp_exif(d);
  if (d.substr(4, 4) == "ftyp") return heif_exif(d);
  if (starts(d, "FUJIFILMCCD-RAW")) return raf_exif(d);
  return std::nullopt;
}

std::optional<ExifFields> read_exif_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf.data(), static_cast<std::size_t>(n));
    if (data.size() >= kMaxExifRead) break;
    // JPEG: the Exif block sits in the header segments; stop at the image data.
    if (data.size() >= 4 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xD8) {
      // A miss may only mean that the segment is not fully read yet, so reading goes on until the
      // block is complete or more than 1 MiB has been collected.
      if (jpeg_exif(data) || data.size() > (1u << 20)) break;
    }
  }
  ::close(fd);
  auto block = find_exif_block(data);
  if (!block) return std::nullopt;
  return parse_tiff_exif(*block);
}

// Tries original, digitized and plain date in that order and takes the first usable one. Each date
// is paired with its own offset tag; an offset is not borrowed from another date.
std::optional<std::string> captured_at_from_exif(const ExifFields& f) {
  const std::optional<std::string>* dates[3] = {&f.date_time_original, &f.date_time_digitized, &f.date_time};
  const std::optional<std::string>* offsets[3] = {&f.offset_time_original, &f.offset_time_digitized, &f.offset_time};
  for (int i = 0; i < 3; ++i) {
    if (!*dates[i]) continue;
    int v[6];
    if (!parse_date(**dates[i], v)) continue;
    // "0000:00:00 00:00:00" parses as digits but is no date, so the next candidate gets its turn.
    if (v[0] == 0 || v[1] == 0 || v[2] == 0) continue;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", v[0], v[1], v[2], v[3], v[4], v[5]);
    std::string out = text;
    char sign;
    int hh, mm;
    // Without a readable offset the time is answered bare, with no zone assumed.
    if (*offsets[i] && parse_offset(**offsets[i], sign, hh, mm)) {
      std::snprintf(text, sizeof text, "%c%02d:%02d", sign, hh, mm);
      out += text;
    }
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> read_exif_captured_at(const std::filesystem::path& path) {
  auto f = read_exif_file(path);
  if (!f) return std::nullopt;
  return captured_at_from_exif(*f);
}

int exif_orientation_of(std::string_view file_bytes) {
  auto block = find_exif_block(file_bytes);
  if (!block) return 1;
  auto f = parse_tiff_exif(*block);
  // Values outside 1 to 8 count as unknown, so callers can rely on that range.
  if (f.orientation && *f.orientation >= 1 && *f.orientation <= 8) return *f.orientation;
  return 1;
}

}  // namespace nubo
