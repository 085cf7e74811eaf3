/*
 * Opens a ZIP archive by its end record, walks its central directory and copies or decompresses
 * entries. The constructor fixes the directory's place and entry count; walk() then yields the
 * entries, which check_layout can bound against one another before their data is read. Reading an
 * entry goes through data_offset, which compares the local header with the directory, and then on
 * to the raw copy or the checked decompression. Reads of the file go through pread_exact with
 * explicit offsets, so no file position is shared, and damage surfaces as a ZipError. The reader
 * owns its descriptor and closes it.
 */
#include "zip/zip_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <zlib.h>

namespace nubo::zip {

namespace {

constexpr std::size_t kDirectoryBuffer = 8192;
constexpr std::size_t kDataChunk = 64 * 1024;
// Record lengths without the names, extra fields and comments that may follow.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kLocalFixed = 30;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  // Each byte is widened before the shift, since a top byte of 0x80 or more would reach the sign
  // bit of an int. The bytes 50 4B 03 04 give 0x04034b50, the local header signature.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

std::string system_text(int err) {
  const char* text = strerrordesc_np(err);  // English whatever the message language
  return text ? text : "Unknown error " + std::to_string(err);
}

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

}  // namespace

// ----- format helpers -----

bool is_valid_dos_datetime(std::uint16_t date, std::uint16_t time) {
  // The date packs seven bits of year, four of month and five of day: 0x0021 is year 0, month 1,
  // day 1, so 1980-01-01.
  int year = 1980 + (date >> 9);
  int month = (date >> 5) & 0x0F;
  int day = date & 0x1F;
  int hour = time >> 11;
  int minute = (time >> 5) & 0x3F;
  // Stored in steps of two seconds; five bits reach 31, which makes 62, so the range test below is
  // needed.
  int second = (time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  return hour < 24 && minute < 60 && second < 60;
}

void normalized_dos_datetime(const ZipEntry& e, std::uint16_t* date, std::uint16_t* time) {
  if (is_valid_dos_datetime(e.dos_date, e.dos_time)) {
    *date = e.dos_date;
    *time = e.dos_time;
  } else {
    *date = kDosDate1980;
    *time = kDosTimeMidnight;
  }
}

bool is_plain_ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ----- reader -----

ZipReader::ZipReader(int fd) : fd_(fd) {
  // The destructor does not run for an object whose constructor threw, so the descriptor is closed
  // in the handler.
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw ZipError("cannot query the file: " + system_text(errno), errno);
    if (!S_ISREG(st.st_mode)) throw ZipError("not a regular file");
    file_size_ = static_cast<std::uint64_t>(st.st_size);
    locate_end();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
}

ZipReader::~ZipReader() {
  if (fd_ >= 0) ::close(fd_);
}

ZipReader::ZipReader(ZipReader&& o) noexcept
    : fd_(o.fd_), file_size_(o.file_size_), entry_count_(o.entry_count_), cd_offset_(o.cd_offset_),
      cd_size_(o.cd_size_) {
  o.fd_ = -1;
}

ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    file_size_ = o.file_size_;
    entry_count_ = o.entry_count_;
    cd_offset_ = o.cd_offset_;
    cd_size_ = o.cd_size_;
    o.fd_ = -1;
  }
  return *this;
}

void ZipReader::pread_exact(void* buf, std::size_t n, std::uint64_t offset) const {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw ZipError("read failed: " + system_text(errno), errno);
    }
    if (r == 0) throw ZipError("unexpected end of file");
    done += static_cast<std::size_t>(r);
  }
}

void ZipReader::locate_end() {
  if (file_size_ < kEndRecordSize) throw ZipError("not a zip archive (file too short)");
  // At most 22 + 65535 = 65557 bytes can hold the end record and its comment, so no more of the
  // file is searched.
  std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(file_size_, kEndRecordSize + kMaxCommentSize));
  std::vector<unsigned char> buf(tail);
  std::uint64_t tail_start = file_size_ - tail;
  pread_exact(buf.data(), tail, tail_start);
  // The last end record whose comment reaches exactly to the end of the file.
  std::size_t found = SIZE_MAX;
  // Searches backwards from the last place a record fits, index tail - 22. The signature may occur
  // by chance inside a comment; the length test then rejects it unless that count also fits.
  for (std::size_t i = tail - kEndRecordSize + 1; i-- > 0;) {
    if (le32(&buf[i]) != kEndSig) continue;
    std::size_t comment = le16(&buf[i + 20]);
    if (i + kEndRecordSize + comment == tail) {
      found = i;
      break;
    }
  }
  if (found == SIZE_MAX) throw ZipError("not a zip archive (no end of central directory record)");
  const unsigned char* e = &buf[found];
  std::uint64_t end_offset = tail_start + found;
  std::uint16_t disk = le16(e + 4), cd_disk = le16(e + 6);
  std::uint64_t disk_entries = le16(e + 8), total = le16(e + 10);
  std::uint64_t cd_size = le32(e + 12), cd_offset = le32(e + 16);
  // The directory must end before this point: the end record, or the ZIP64 end record when there
  // is one.
  std::uint64_t directory_limit = end_offset;

  // A ZIP64 locator sits right before the end record.
  bool zip64 = false;
  if (end_offset >= kLocatorSize) {
    unsigned char loc[kLocatorSize];
    pread_exact(loc, kLocatorSize, end_offset - kLocatorSize);
    if (le32(loc) == kZip64LocatorSig) {
      zip64 = true;
      std::uint32_t z_disk = le32(loc + 4);
      std::uint64_t z_offset = le64(loc + 8);
      std::uint32_t disks = le32(loc + 16);
      if (z_disk != 0 || disks > 1) throw ZipError("multi-volume archives are not supported");
      // Tested by subtraction from known values, because z_offset can be any 64-bit number and
      // adding 56 to it could wrap. It also keeps the whole record in front of the locator.
      if (z_offset > end_offset - kLocatorSize || end_offset - kLocatorSize - z_offset < kZip64EndSize) {
        throw ZipError("ZIP64 end record lies outside the file");
      }
      unsigned char z[kZip64EndSize];
      pread_exact(z, kZip64EndSize, z_offset);
      if (le32(z) != kZip64EndSig) throw ZipError("bad ZIP64 end of central directory record");
      if (le32(z + 16) != 0 || le32(z + 20) != 0) throw ZipError("multi-volume archives are not supported");
      disk_entries = le64(z + 24);
      total = le64(z + 32);
      cd_size = le64(z + 40);
      cd_offset = le64(z + 48);
      directory_limit = z_offset;
    }
  }
  if (!zip64 && (disk != 0 || cd_disk != 0)) throw ZipError("multi-volume archives are not supported");
  if (disk_entries != total) throw ZipError("entry counts of the end record disagree");
  // cd_offset + cd_size could wrap around, so the offset is tested first and then the size against
  // what remains.
  if (cd_offset > directory_limit || cd_size > directory_limit - cd_offset) {
    throw ZipError("central directory lies outside the file");
  }
  // A record takes at least 46 bytes, so a directory of 100 bytes can declare no more than 2. This
  // bounds the count before callers rely on it.
  if (total > cd_size / kCentralFixed) throw ZipError("central directory is too small for its entry count");
  entry_count_ = total;
  cd_offset_ = cd_offset;
  cd_size_ = cd_size;
}

ZipReader::DirectoryWalk ZipReader::walk() const {
  // The walk keeps a pointer to this reader, which must therefore stay in place and open while the
  // walk is used.
  return DirectoryWalk(*this, cd_offset_, cd_offset_ + cd_size_, entry_count_);
}

void ZipReader::DirectoryWalk::fill(std::size_t need) {
  // Keeps the unconsumed bytes and reads on in 8 KiB steps until `need` bytes are there.
  if (head_ > 0) {
    // `pos_` moves along with the erased bytes so that it stays the file offset of buf_[0].
    // Pointers taken into the buffer before fill are invalid afterwards.
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
    pos_ += head_;
    head_ = 0;
  }
  while (buf_.size() < need) {
    std::uint64_t at = pos_ + buf_.size();
    if (at >= end_) throw ZipError("central directory record runs past the directory");
    // Reads ahead at least 8 KiB, or the whole shortfall when a record is longer, but never past
    // the directory's end.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::size_t>(kDirectoryBuffer, need - buf_.size()), end_ - at));
    std::size_t old = buf_.size();
    buf_.resize(old + want);
    reader_->pread_exact(buf_.data() + old, want, at);
  }
}

bool ZipReader::DirectoryWalk::next(ZipEntry& out) {
  if (remaining_ == 0) return false;
  if (buf_.size() - head_ < kCentralFixed) fill(kCentralFixed);
  const unsigned char* p = buf_.data() + head_;
  if (le32(p) != kCentralHeaderSig) throw ZipError("bad central directory record signature");
  std::size_t name_len = le16(p + 28), extra_len = le16(p + 30), comment_len = le16(p + 32);
  std::size_t total = kCentralFixed + name_len + extra_len + comment_len;
  // With three 16-bit lengths a record can reach 46 + 3 * 65535 = 196651 bytes, far beyond one
  // buffer step. fill may move the buffer, so `p` is taken again.
  if (buf_.size() - head_ < total) {
    fill(total);
    p = buf_.data() + head_;
  }
  ZipEntry e;
  e.version_made_by = le16(p + 4);
  e.version_needed = le16(p + 6);
  e.flags = le16(p + 8);
  e.method = le16(p + 10);
  e.dos_time = le16(p + 12);
  e.dos_date = le16(p + 14);
  e.crc32 = le32(p + 16);
  e.compressed_size = le32(p + 20);
  e.uncompressed_size = le32(p + 24);
  std::uint64_t disk_start = le16(p + 34);
  e.internal_attributes = le16(p + 36);
  e.external_attributes = le32(p + 38);
  e.local_header_offset = le32(p + 42);
  e.name.assign(reinterpret_cast<const char*>(p + kCentralFixed), name_len);

  // ZIP64 values replace the fields that hold their all-ones marker, in this order.
  bool need_u = e.uncompressed_size == kMax32, need_c = e.compressed_size == kMax32,
       need_o = e.local_header_offset == kMax32, need_d = disk_start == kMax16;
  const unsigned char* x = p + kCentralFixed + name_len;
  const unsigned char* x_end = x + extra_len;
  bool seen64 = false;
  while (x_end - x >= 4) {
    std::uint16_t id = le16(x), size = le16(x + 2);
    if (static_cast<std::size_t>(x_end - x - 4) < size) throw ZipError("extra field runs past its record");
    if (id == kZip64ExtraId && !seen64) {
      seen64 = true;
      const unsigned char* f = x + 4;
      const unsigned char* f_end = f + size;
      auto take64 = [&](std::uint64_t* v) {
        if (f_end - f < 8) throw ZipError("ZIP64 extra field is too short");
        *v = le64(f);
        f += 8;
      };
      // Only fields with a marker have a value here: if just the offset is 0xFFFFFFFF, the first
      // eight bytes are the offset.
      if (need_u) take64(&e.uncompressed_size), need_u = false;
      if (need_c) take64(&e.compressed_size), need_c = false;
      if (need_o) take64(&e.local_header_offset), need_o = false;
      // The disk number takes four bytes. If it is absent, disk_start stays 0xFFFF and is refused
      // as multi-volume below.
      if (need_d && f_end - f >= 4) {
        disk_start = le32(f);
        need_d = false;
      }
    }
    x += 4 + size;
  }
  if (need_u || need_c || need_o) throw ZipError("ZIP64 extra field is missing");
  if (disk_start != 0) throw ZipError("multi-volume archives are not supported");
  // The record is consumed and `out` written only after every test has passed, so a throw leaves
  // `out` as it was.
  head_ += total;
  --remaining_;
  out = std::move(e);
  return true;
}

void ZipReader::check_layout(std::vector<ZipEntry>& entries) const {
  std::uint64_t compressed_total = 0;
  for (const ZipEntry& e : entries) {
    if (e.method == kMethodStored && e.compressed_size != e.uncompressed_size) {
      throw ZipError("stored entry " + e.name + " declares two different sizes");
    }
    // The sum sticks at the maximum instead of wrapping, which would let huge sizes pass the test
    // below.
    compressed_total = (UINT64_MAX - compressed_total < e.compressed_size) ? UINT64_MAX
                                                                           : compressed_total + e.compressed_size;
  }
  if (compressed_total > cd_offset_) throw ZipError("the entries' compressed sizes add up to more than the file holds");
  // Each record is at least its fixed header, its name and its compressed
  // bytes long; in offset order every one must end before the next begins.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].local_header_offset < entries[b].local_header_offset;
  });
  for (std::size_t k = 0; k < order.size(); ++k) {
    ZipEntry& e = entries[order[k]];
    std::uint64_t limit = k + 1 < order.size() ? entries[order[k + 1]].local_header_offset : cd_offset_;
    std::uint64_t least = kLocalFixed + e.name.size();
    // The tests run in this order so that no subtraction goes below zero. An entry at 0 with a
    // 5-byte name and 10 compressed bytes needs 30 + 5 + 10 = 45, so the next may start at 45 but
    // not at 44. Two entries with the same offset leave no room and fail too.
    if (e.local_header_offset > limit || limit - e.local_header_offset < least ||
        limit - e.local_header_offset - least < e.compressed_size) {
      if (k + 1 < order.size()) {
        throw ZipError("entries " + e.name + " and " + entries[order[k + 1]].name + " overlap in the file");
      }
      throw ZipError("entry " + e.name + " runs into the central directory");
    }
    e.record_limit = limit;
  }
}

std::uint64_t ZipReader::data_offset(const ZipEntry& e) const {
  if (e.local_header_offset > file_size_ || file_size_ - e.local_header_offset < kLocalFixed) {
    throw ZipError("local header lies outside the file");
  }
  unsigned char h[kLocalFixed];
  pread_exact(h, kLocalFixed, e.local_header_offset);
  if (le32(h) != kLocalHeaderSig) throw ZipError("bad local header signature");
  std::size_t name_len = le16(h + 26);
  if (name_len != e.name.size()) throw ZipError("the local header names another entry than the directory");
  if (name_len > 0) {
    std::string local(name_len, '\0');
    if (file_size_ - e.local_header_offset - kLocalFixed < name_len) throw ZipError("local header lies outside the file");
    pread_exact(local.data(), name_len, e.local_header_offset + kLocalFixed);
    if (local != e.name) throw ZipError("the local header names another entry than the directory");
  }
  // The extra field length comes from the local header, as it may differ from the one in the
  // directory.
  std::uint64_t start = e.local_header_offset + kLocalFixed + name_len + le16(h + 28);
  // A limit of 0 means check_layout has not run on this entry; then only the end of the file
  // bounds the data.
  std::uint64_t limit = e.record_limit != 0 ? e.record_limit : file_size_;
  if (start > limit || e.compressed_size > limit - start) {
    throw ZipError(e.record_limit != 0 ? "compressed data runs into the next record"
                                       : "compressed data runs past the end of the file");
  }
  return start;
}

void ZipReader::read_raw(const ZipEntry& e, const std::function<void(const std::uint8_t*, std::size_t)>& sink) const {
  std::uint64_t at = data_offset(e);
  std::uint64_t left = e.compressed_size;
  // An entry without data gets an empty buffer and the sink is not called. The buffer is reused,
  // so the sink must use or copy its bytes before it returns.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(left, kDataChunk)));
  while (left > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
    pread_exact(buf.data(), n, at);
    sink(buf.data(), n);
    at += n;
    left -= n;
  }
}

// Shared by the vector and string readers. `out` is cleared at the start, and after a throw it may
// hold part of the entry or bytes that failed their checks.
template <class Buffer>
void ZipReader::read_to(const ZipEntry& e, std::uint64_t max_bytes, bool* truncated, Buffer& out) const {
  *truncated = false;
  out.clear();
  if (e.is_encrypted()) throw ZipError("entry is encrypted");
  if (e.method != kMethodStored && e.method != kMethodDeflate) {
    throw ZipError("unsupported compression method " + std::to_string(e.method));
  }
  if (e.method == kMethodStored && e.compressed_size != e.uncompressed_size) {
    throw ZipError("stored entry declares two different sizes");
  }
  std::uint64_t at = data_offset(e);
  // Bytes are kept up to the declared size; a declaration that lies low is
  // found out by counting what comes after it, not by holding it.
  const std::uint64_t keep = std::min(e.uncompressed_size, max_bytes);
  out.reserve(static_cast<std::size_t>(keep));

  if (e.method == kMethodStored) {
    out.resize(static_cast<std::size_t>(keep));
    if (keep > 0) pread_exact(out.data(), static_cast<std::size_t>(keep), at);
    if (e.compressed_size > max_bytes) {
      *truncated = true;
      return;
    }
  } else {
    z_stream zs{};
    // Negative window bits select raw deflate, since ZIP stores the stream without a zlib header.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw ZipError("cannot start the inflater");
    // Frees the inflater on each way out: the truncated return, a throw or the normal end.
    struct Ender {
      z_stream* z;
      ~Ender() { inflateEnd(z); }
    } ender{&zs};
    std::vector<std::uint8_t> in(static_cast<std::size_t>(std::min<std::uint64_t>(e.compressed_size, kDataChunk)));
    std::vector<std::uint8_t> spill;  // output past the declared size, counted and dropped
    std::uint64_t in_left = e.compressed_size;
    std::uint64_t produced = 0;
    for (;;) {
      if (zs.avail_in == 0 && in_left > 0) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in_left, in.size()));
        pread_exact(in.data(), n, at);
        at += n;
        in_left -= n;
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
      }
      if (produced >= max_bytes) {
        *truncated = true;
        return;
      }
      std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes - produced, kDataChunk));
      std::uint8_t* dest;
      std::size_t old = out.size();
      // Until the declared size is reached, output goes to `out`; beyond it, to `spill`. With 10
      // declared, 50 real and a limit of 100, the first round writes 10 to `out`, later output
      // counts 40 more, and 50 != 10 is reported.
      if (produced < keep) {
        chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, keep - produced));
        out.resize(old + chunk);
        dest = reinterpret_cast<std::uint8_t*>(out.data()) + old;
      } else {
        if (spill.empty()) spill.resize(kDataChunk);
        dest = spill.data();
      }
      zs.next_out = dest;
      zs.avail_out = static_cast<uInt>(chunk);
      int rc = inflate(&zs, Z_NO_FLUSH);
      std::size_t got = chunk - zs.avail_out;
      // Tested before `produced` grows, so it takes the same branch as the resize above and cuts
      // off the part inflate left unfilled.
      if (produced < keep) out.resize(old + got);
      produced += got;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_BUF_ERROR) {
        if (zs.avail_in == 0 && in_left == 0) throw ZipError("compressed data ends too early");
        if (zs.avail_out != 0) throw ZipError("inflate made no progress");
      } else if (rc != Z_OK) {
        throw ZipError(std::string("invalid compressed data: ") + (zs.msg ? zs.msg : "inflate failed"));
      } else if (zs.avail_in == 0 && in_left == 0 && zs.avail_out != 0) {
        // Room left in the output with no input remaining means the stream wants bytes the entry
        // does not have.
        throw ZipError("compressed data ends too early");
      }
    }
    // Catches a declared size that is too low or too high; `out` alone could not show output that
    // went to `spill`.
    if (produced != e.uncompressed_size) throw ZipError("entry size differs from its declared size");
  }
  if (out.size() != e.uncompressed_size) throw ZipError("entry size differs from its declared size");
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data());
  while (done < out.size()) {
    // zlib takes the length as a uInt, so larger output is fed in slices of at most 1 GiB, each
    // continuing the sum of the last.
    std::size_t n = std::min<std::size_t>(out.size() - done, 1u << 30);
    crc = crc32(crc, bytes + done, static_cast<uInt>(n));
    done += n;
  }
  if (static_cast<std::uint32_t>(crc) != e.crc32) throw ZipError("CRC-32 mismatch");
}

std::vector<std::uint8_t> ZipReader::read(const ZipEntry& e, std::uint64_t max_bytes, bool* truncated) const {
  std::vector<std::uint8_t> out;
  read_to(e, max_bytes, truncated, out);
  return out;
}

void ZipReader::read_into(const ZipEntry& e, std::uint64_t max_bytes, bool* truncated, std::string& out) const {
  read_to(e, max_bytes, truncated, out);
}

}  // namespace nubo::zip
