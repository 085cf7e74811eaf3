/*
 * Builds a ZIP archive front to back in one descriptor: an entry puts its local header and data
 * through a small buffer and leaves a record in memory, and finish() turns those records into the
 * central directory and the end records. Entry data comes from memory, from a stream compressed as
 * it arrives, or as raw bytes of another archive. Writes name their position (pwrite), so offset_
 * plus the buffered bytes is where the archive ends, and code that goes around the buffer must
 * flush first. One stream can be open at a time; the other entry calls and finish() throw until it
 * ends. After finish() a last flush() is still needed to bring the buffered tail into the file.
 */
#include "zip/zip_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace nubo::zip {

namespace {

// Also the size from which put() goes around the buffer, and at which a stream hands on its
// deflated output.
constexpr std::size_t kWriteBuffer = 8192;
constexpr std::size_t kCopyChunk = 128 * 1024;
// Versions needed to extract, in tenths: 2.0 for Deflate, 1.0 for stored data, 4.5 for ZIP64.
constexpr std::uint16_t kVersionDefault = 20;
constexpr std::uint16_t kVersionStored = 10;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint32_t kRegularFileMode = 0100644;

// ZIP numbers are little-endian. Shifting bytes out keeps the result independent of the host:
// put32 of 0x12345678 appends 78 56 34 12.
void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// In a 32-bit field kMax32 is the marker for "look in the ZIP64 field", so a value equal to it
// counts as too large as well.
std::uint32_t clamp32(std::uint64_t v) { return v >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(v); }

std::string system_text(int err) {
  // Null for a number glibc does not know; the fallback then keeps the number in the message.
  const char* text = strerrordesc_np(err);  // English whatever the message language
  return text ? text : "Unknown error " + std::to_string(err);
}

}  // namespace

// ----- Deflate -----

Deflater::Deflater(int level) {
  // The largest hash (memory level 9) deflates photos faster and a little smaller.
  if (deflateInit2(&zs_, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
    // The destructor does not run after a throw from here, and need not: a failed deflateInit2
    // leaves no state to free.
    throw ZipError("cannot start the deflater");
  }
  crc_ = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
}

Deflater::~Deflater() { deflateEnd(&zs_); }

// Takes the input in pieces and calls deflate on each until it has no more to give. CRC and
// total_in_ count uncompressed bytes, so they are final once the last piece is in.
void Deflater::feed(const void* data, std::size_t n, bool finish, std::string& out) {
  const auto* p = static_cast<const Bytef*>(data);
  std::size_t left = n;
  // Runs once even for n == 0, which is how end_stream() finishes a stream without giving more
  // input.
  do {
    // avail_in is a 32-bit count, so longer input goes in pieces of at most 1 GiB.
    uInt piece = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    if (piece > 0) crc_ = static_cast<std::uint32_t>(::crc32(crc_, p, piece));
    zs_.next_in = const_cast<Bytef*>(p);
    zs_.avail_in = piece;
    p += piece;
    left -= piece;
    total_in_ += piece;
    // Z_FINISH goes with the last piece only, because deflate takes no new input after it.
    int flush = (finish && left == 0) ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      std::size_t old = out.size();
      // Half the worst case, kept between 16 KiB and 256 KiB. 1 MiB of input gets 256 KiB a round,
      // and the loop comes back if that fills up.
      std::size_t room = std::clamp<std::size_t>(deflateBound(&zs_, zs_.avail_in) / 2, 16384, 256 * 1024);
      out.resize(old + room);
      // resize() may have moved the string, so the output pointer is set anew each round.
      zs_.next_out = reinterpret_cast<Bytef*>(out.data() + old);
      zs_.avail_out = static_cast<uInt>(room);
      int rc = deflate(&zs_, flush);
      // Cuts off the room deflate left unused; otherwise zero bytes would stand between two rounds
      // of output.
      out.resize(old + (room - zs_.avail_out));
      // Z_BUF_ERROR is not a failure here: it only means that a round had nothing to do, and the
      // tests below end the loop.
      if (rc == Z_STREAM_ERROR) throw ZipError("deflate failed");
      if (flush == Z_FINISH) {
        if (rc == Z_STREAM_END) break;
      } else if (zs_.avail_in == 0 && zs_.avail_out != 0) {
        // Room left over shows that deflate holds no finished output back. With a full buffer
        // there may be more, even when the input is used up.
        break;
      }
    }
  } while (left > 0);
}

DeflatedData deflate_bytes(std::string_view data, int level) {
  Deflater d(level);
  DeflatedData out;
  // Guesses that the data halves, without reserving much more than its own size: 1000 bytes
  // reserve 1064, 1000000 bytes reserve 565536. A wrong guess costs only a reallocation.
  out.bytes.reserve(std::min<std::size_t>(data.size() + 64, data.size() / 2 + 65536));
  d.feed(data.data(), data.size(), true, out.bytes);
  out.crc32 = d.crc32();
  out.size = data.size();
  return out;
}

// ----- choosing Stored -----

namespace {

bool starts_with(std::string_view s, std::string_view prefix, std::size_t at = 0) {
  // The length test comes first because compare() throws when `at` lies past the end; a short head
  // simply does not match.
  return s.size() >= at + prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

using namespace std::string_view_literals;

bool has_compressed_signature(std::string_view h) {
  // Makes bytes 0 to 2 readable below without further checks.
  if (h.size() < 4) return false;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(h[i]); };
  if (b(0) == 0xFF && b(1) == 0xD8 && b(2) == 0xFF) return true;  // JPEG
  // An MP3 frame that begins FF FB 90 passes: the sync bits are set, the layer bits are 01, the
  // bitrate index is 9 and the sample rate index 0. Testing these fields keeps other data that
  // starts with FF from matching.
  if (b(0) == 0xFF && b(1) != 0xFE) {  // (FF FE is the UTF-16 byte-order mark)
    // An MPEG audio frame: sync, a layer, a bitrate and a sample rate that exist.
    if ((b(1) & 0xE0) == 0xE0 && (b(1) & 0x06) != 0 && (b(2) >> 4) != 0xF && ((b(2) >> 2) & 3) != 3) return true;
    // ADTS has layer bits 00, which the test above turns down. FF F1 and FF F9 both give F0 under
    // this mask.
    if ((b(1) & 0xF6) == 0xF0) return true;  // AAC in ADTS frames
  }
  // The sv suffix keeps the zero bytes inside the xz and JPEG XL signatures, where a plain C
  // string would end. "\xfd" stands apart from "7zXZ" because the 7 would otherwise be read as
  // part of the hex escape.
  static constexpr std::string_view kPrefixes[] = {
      "\x89PNG\r\n\x1a\n"sv, "GIF87a"sv, "GIF89a"sv, "ID3"sv,  "OggS"sv,
      "fLaC"sv,              "wOFF"sv,   "wOF2"sv,   "PK\x03\x04"sv, "\x1f\x8b"sv,
      "\xfd" "7zXZ\x00"sv,     "\x28\xb5\x2f\xfd"sv, "BZh"sv, "7z\xbc\xaf\x27\x1c"sv,
      "\x1a\x45\xdf\xa3"sv,  // Matroska, WebM
      "\xff\x0a"sv, "\x00\x00\x00\x0cJXL \x0d\x0a\x87\x0a"sv,  // JPEG XL
  };
  for (std::string_view p : kPrefixes) {
    if (starts_with(h, p)) return true;
  }
  // Bytes 4 to 7 of a RIFF file hold its length, so the form is read at 8. Other forms, such as
  // WAVE, go on to the trial deflate.
  if (starts_with(h, "RIFF") && (starts_with(h, "WEBP", 8) || starts_with(h, "AVI ", 8))) return true;
  // The ISO media family (MP4, MOV, M4A, HEIC, AVIF, 3GP): a box "ftyp" first.
  if (starts_with(h, "ftyp", 4)) return true;
  return false;
}

}  // namespace

bool looks_incompressible(std::string_view head) {
  if (has_compressed_signature(head)) return true;
  if (head.size() < 512) return false;  // too little to judge; deflating it costs nothing
  // A fast deflate of the head: less than 3 % saved means the rest will not
  // fare much better at level 6 either.
  z_stream zs{};
  // When the trial cannot run, the answer is false and the file is deflated as usual.
  if (deflateInit2(&zs, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // With deflateBound() bytes of room a single Z_FINISH call can complete the stream.
  std::string out(deflateBound(&zs, static_cast<uLong>(head.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.data()));
  zs.avail_in = static_cast<uInt>(head.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  std::size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return false;
  // Whole-number form of "at least 97 %": a 65536-byte head counts as incompressible from 63570
  // bytes of output on (6357000 against 6356992), not at 63569.
  return produced * 100 >= head.size() * 97;
}

// ----- writer -----

ZipWriter::ZipWriter(int fd) : fd_(fd) { buffer_.reserve(kWriteBuffer); }

// Leaves offset_ alone, so it serves both for appending, where the caller moves offset_, and for
// patching a header further back.
void ZipWriter::pwrite_all(const void* data, std::size_t n, std::uint64_t at) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    // pwrite may take fewer bytes than asked for; the loop goes on with the rest.
    ssize_t w = ::pwrite(fd_, p, std::min<std::size_t>(n, 1u << 30), static_cast<off_t>(at));
    if (w < 0) {
      // Interrupted before anything was written, so the same range is tried again.
      if (errno == EINTR) continue;
      throw ZipWriteError(system_text(errno), errno);
    }
    p += w;
    at += static_cast<std::uint64_t>(w);
    n -= static_cast<std::size_t>(w);
  }
}

void ZipWriter::flush() {
  if (buffer_.empty()) return;
  pwrite_all(buffer_.data(), buffer_.size(), offset_);
  // Moved only after the write succeeded: if pwrite_all() throws, the buffer and its position
  // still belong together.
  offset_ += buffer_.size();
  buffer_.clear();
}

// With 8000 bytes buffered, 100 more are appended; 500 more cause a flush and then start the
// buffer anew; 10000 more cause a flush and go straight to the file. offset() grows by n in each
// case.
void ZipWriter::put(const void* data, std::size_t n) {
  if (buffer_.size() + n <= kWriteBuffer) {
    buffer_.append(static_cast<const char*>(data), n);
    return;
  }
  // Older bytes must go out first, since a direct write lands at offset_, where the buffer begins.
  flush();
  if (n >= kWriteBuffer) {
    pwrite_all(data, n, offset_);
    offset_ += n;
  } else {
    buffer_.append(static_cast<const char*>(data), n);
  }
}

// Fills in what is known before the data and assumes Deflate. Callers set the CRC, sizes and
// offset, and for stored data replace method and version.
ZipWriter::Record ZipWriter::record_for(const NewEntry& entry) {
  Record r;
  r.name = entry.name;
  r.flags = is_plain_ascii(entry.name) ? 0 : kFlagUtf8;
  r.method = kMethodDeflate;
  r.version_needed = kVersionDefault;
  r.dos_date = entry.dos_date;
  r.dos_time = entry.dos_time;
  // The Unix mode lives in the upper half: 0100644 becomes 0x81A40000.
  r.external_attributes = entry.unix_mode << 16;
  return r;
}

// end_stream() patches this header by position, so the order and width of the fields here are tied
// to the offsets it uses.
void ZipWriter::write_local_header(const Record& r, bool zip64) {
  // The name length field has 16 bits.
  if (r.name.size() > kMax16) throw ZipError("entry name is longer than 65535 bytes");
  std::string h;
  h.reserve(30 + r.name.size() + 20);
  put32(h, kLocalHeaderSig);
  put16(h, zip64 ? std::max(r.version_needed, kVersionZip64) : r.version_needed);
  put16(h, r.flags);
  put16(h, r.method);
  put16(h, r.dos_time);
  put16(h, r.dos_date);
  put32(h, r.crc32);
  // Both sizes become markers even if only one is large, because the ZIP64 field of a local header
  // must carry both.
  put32(h, zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(r.compressed_size));
  put32(h, zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(r.uncompressed_size));
  put16(h, static_cast<std::uint16_t>(r.name.size()));
  // 20 bytes: id and length (4), then two 8-byte sizes.
  put16(h, zip64 ? 20 : 0);
  h += r.name;
  if (zip64) {
    put16(h, kZip64ExtraId);
    put16(h, 16);
    put64(h, r.uncompressed_size);
    put64(h, r.compressed_size);
  }
  put(h.data(), h.size());
}

// CRC and length are taken from `data` as given, so its bytes must be one complete raw Deflate
// stream.
void ZipWriter::add_deflated(const NewEntry& entry, const DeflatedData& data) {
  if (stream_) throw ZipError("an entry is still being written");
  Record r = record_for(entry);
  r.crc32 = data.crc32;
  r.compressed_size = data.bytes.size();
  r.uncompressed_size = data.size;
  // Taken before the header is written; readers find the entry by it.
  r.local_offset = offset();
  bool zip64 = r.compressed_size >= kMax32 || r.uncompressed_size >= kMax32;
  write_local_header(r, zip64);
  put(data.bytes.data(), data.bytes.size());
  if (zip64) r.version_needed = kVersionZip64;
  // Added last, so an entry whose writing threw is not listed by finish().
  records_.push_back(std::move(r));
}

void ZipWriter::add_stored(const NewEntry& entry, std::string_view data) {
  // crc32_z takes a size_t length, so data of 4 GiB and more goes through in one call.
  add_stored(entry, data,
             static_cast<std::uint32_t>(
                 ::crc32_z(::crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size())));
}

void ZipWriter::add_stored(const NewEntry& entry, std::string_view data, std::uint32_t crc32) {
  if (stream_) throw ZipError("an entry is still being written");
  Record r = record_for(entry);
  r.method = kMethodStored;
  r.version_needed = kVersionStored;
  r.crc32 = crc32;
  r.compressed_size = data.size();
  r.uncompressed_size = data.size();
  r.local_offset = offset();
  bool zip64 = r.uncompressed_size >= kMax32;
  write_local_header(r, zip64);
  put(data.data(), data.size());
  if (zip64) r.version_needed = kVersionZip64;
  records_.push_back(std::move(r));
}

void ZipWriter::add_bytes(const NewEntry& entry, std::string_view data, int level) {
  add_deflated(entry, deflate_bytes(data, level));
}

// A hint just under 4 GiB already reserves ZIP64 sizes, since compressBound() adds a margin to it.
void ZipWriter::begin_stream(const NewEntry& entry, std::uint64_t size_hint, int level) {
  if (stream_) throw ZipError("an entry is still being written");
  const bool stored = level == kStoredLevel;
  // kStoredLevel is -1, the number zlib uses for its default level, so -1 here means storing. A
  // stored stream still sets up a deflater, which stays unused.
  auto s = std::make_unique<Stream>(stored ? Z_DEFAULT_COMPRESSION : level);
  s->record = record_for(entry);
  s->record.local_offset = offset();
  if (stored) {
    s->stored = true;
    s->stored_crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
    s->record.method = kMethodStored;
    s->record.version_needed = kVersionStored;
  }
  // Deflate can grow incompressible input a little; reserve ZIP64 sizes only
  // when the worst case could reach 4 GiB.
  s->zip64_local = size_hint >= kMax32 || compressBound(static_cast<uLong>(size_hint)) >= kMax32;
  s->header_offset = s->record.local_offset;
  // CRC and sizes are not known yet: the header goes out with zeros or ZIP64 markers to be
  // overwritten later.
  write_local_header(s->record, s->zip64_local);
  // Set last: if the header throws, for instance on a long name, no stream is left open.
  stream_ = std::move(s);
}

void ZipWriter::drain_stream_output() {
  if (stream_->out.empty()) return;
  put(stream_->out.data(), stream_->out.size());
  // The compressed size grows only here, so output still waiting in `out` is not counted yet.
  stream_->record.compressed_size += stream_->out.size();
  stream_->out.clear();
}

void ZipWriter::write_stream(const void* data, std::size_t n) {
  if (!stream_) throw ZipError("no entry is being written");
  if (stream_->stored) {
    // Stored bytes do not pass through the deflater, so their CRC and length are kept here.
    stream_->stored_crc = static_cast<std::uint32_t>(
        ::crc32_z(stream_->stored_crc, static_cast<const Bytef*>(data), n));
    stream_->stored_size += n;
    put(data, n);
    stream_->record.compressed_size += n;
    return;
  }
  stream_->deflater.feed(data, n, false, stream_->out);
  // Gathers small outputs; from 8192 bytes on put() writes them straight to the file.
  if (stream_->out.size() >= kWriteBuffer) drain_stream_output();
}

void ZipWriter::end_stream() {
  if (!stream_) throw ZipError("no entry is being written");
  Record& r = stream_->record;
  if (stream_->stored) {
    r.crc32 = stream_->stored_crc;
    r.uncompressed_size = stream_->stored_size;
  } else {
    // Makes deflate emit its remaining output and the end of the stream. This and the drain must
    // come before compressed_size is read.
    stream_->deflater.feed(nullptr, 0, true, stream_->out);
    drain_stream_output();
    r.crc32 = stream_->deflater.crc32();
    r.uncompressed_size = stream_->deflater.total_in();
  }
  bool needs64 = r.compressed_size >= kMax32 || r.uncompressed_size >= kMax32;
  // The data already follows the header, so there is no place left to insert a ZIP64 field.
  if (needs64 && !stream_->zip64_local) throw ZipError("entry " + r.name + " grew past 4 GiB while it was written");
  // Patch CRC and sizes into the local header.
  flush();
  // After the flush above the header is surely in the file. Had it still been in the buffer, a
  // later flush would overwrite the patch with the old values.
  std::string patch;
  put32(patch, r.crc32);
  put32(patch, stream_->zip64_local ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(r.compressed_size));
  put32(patch, stream_->zip64_local ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(r.uncompressed_size));
  // The CRC follows signature (4), version, flags, method, time and date (2 each), hence 14. The
  // 12 bytes end just before the name length.
  pwrite_all(patch.data(), patch.size(), stream_->header_offset + 14);
  if (stream_->zip64_local) {
    std::string sizes;
    put64(sizes, r.uncompressed_size);
    put64(sizes, r.compressed_size);
    // Past the fixed 30 bytes, the name and the field's id and length. For "a.jpg" with its header
    // at 1000 that is 1039.
    pwrite_all(sizes.data(), sizes.size(), stream_->header_offset + 30 + r.name.size() + 4);
    // The final sizes may be small and need no ZIP64 field in the central directory; the raised
    // version keeps both headers in agreement.
    r.version_needed = kVersionZip64;
  }
  // `r` refers into *stream_, so it is moved out before the reset destroys it.
  records_.push_back(std::move(r));
  stream_.reset();
}

void ZipWriter::copy_raw(const ZipReader& source, const ZipEntry& e) {
  if (stream_) throw ZipError("an entry is still being written");
  if (e.name.size() > kMax16) throw ZipError("entry name is longer than 65535 bytes");
  // Asked before the first byte goes out, so a throw here leaves this archive as it was.
  std::uint64_t from = source.data_offset(e);
  Record r;
  r.name = e.name;
  // Our own flags, as for an entry made here: whatever bits a crafted source
  // set (encryption, a data descriptor) do not come along.
  r.flags = is_plain_ascii(e.name) ? 0 : kFlagUtf8;
  r.method = e.method;
  if (e.method == kMethodStored) {
    r.version_needed = kVersionStored;
  } else if (e.method == kMethodDeflate) {
    r.version_needed = kVersionDefault;
  } else {
    // For other methods the source's version counts, low byte only and at least 2.0: 0x032E gives
    // 46, and 10 is raised to 20.
    r.version_needed = std::max<std::uint16_t>(e.version_needed & 0xFF, kVersionDefault);
  }
  normalized_dos_datetime(e, &r.dos_date, &r.dos_time);
  r.external_attributes = kRegularFileMode << 16;
  r.crc32 = e.crc32;
  r.compressed_size = e.compressed_size;
  r.uncompressed_size = e.uncompressed_size;
  r.local_offset = offset();
  bool zip64 = r.compressed_size >= kMax32 || r.uncompressed_size >= kMax32;
  write_local_header(r, zip64);
  if (zip64) r.version_needed = std::max(r.version_needed, kVersionZip64);

  // The compressed bytes go file to file (the kernel may share or copy them).
  flush();
  // copy_file_range moves both offsets itself, so the plain copy below can take over exactly where
  // the kernel stopped.
  loff_t in_off = static_cast<loff_t>(from);
  loff_t out_off = static_cast<loff_t>(offset_);
  std::uint64_t left = e.compressed_size;
  bool kernel_copy = true;
  while (left > 0 && kernel_copy) {
    ssize_t n = ::copy_file_range(source.fd(), &in_off, fd_, &out_off,
                                  static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30)), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any other failure is retried the plain way, which tells reading
      // failures from writing ones.
      kernel_copy = false;
      break;
    }
    // Zero means that the source ended before the entry's compressed size was reached.
    if (n == 0) throw ZipError("unexpected end of file");
    left -= static_cast<std::uint64_t>(n);
  }
  if (left > 0) {
    std::vector<char> buf(kCopyChunk);
    std::uint64_t at = static_cast<std::uint64_t>(in_off);
    while (left > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
      source.pread_exact(buf.data(), n, at);
      pwrite_all(buf.data(), n, static_cast<std::uint64_t>(out_off));
      at += n;
      out_off += static_cast<loff_t>(n);
      left -= n;
    }
  }
  // The copy went around the buffer, so offset_ is brought up to date by hand.
  offset_ = static_cast<std::uint64_t>(out_off);
  records_.push_back(std::move(r));
}

// A stream counts once end_stream() has run; after a discard the sizes are those of the entry
// before.
ZipWriter::EntrySizes ZipWriter::last_entry_sizes() const {
  if (records_.empty()) throw ZipError("no entry has been written");
  return EntrySizes{records_.back().compressed_size, records_.back().uncompressed_size};
}

void ZipWriter::discard_last_entry() {
  if (stream_) throw ZipError("an entry is still being written");
  if (records_.empty()) throw ZipError("no entry has been written");
  // Copied out before anything changes. The flush below empties the buffer, whose bytes would
  // otherwise land after the cut.
  std::uint64_t begin = records_.back().local_offset;
  flush();
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(begin)) == 0) break;
    if (errno != EINTR) throw ZipWriteError(system_text(errno), errno);
  }
  offset_ = begin;
  records_.pop_back();
}

void ZipWriter::finish() {
  if (stream_) throw ZipError("an entry is still being written");
  if (finished_) throw ZipError("the archive is already finished");
  std::uint64_t cd_start = offset();
  for (const Record& r : records_) {
    // Unlike the local header, the central one carries only the values that do not fit, in this
    // fixed order. A small entry that begins at 5 GiB gets one 8-byte offset, 12 bytes of extra
    // field in all.
    bool big_u = r.uncompressed_size >= kMax32, big_c = r.compressed_size >= kMax32, big_o = r.local_offset >= kMax32;
    std::string extra;
    if (big_u || big_c || big_o) {
      std::string fields;
      if (big_u) put64(fields, r.uncompressed_size);
      if (big_c) put64(fields, r.compressed_size);
      if (big_o) put64(fields, r.local_offset);
      put16(extra, kZip64ExtraId);
      put16(extra, static_cast<std::uint16_t>(fields.size()));
      extra += fields;
    }
    std::uint16_t needed = extra.empty() ? r.version_needed : std::max(r.version_needed, kVersionZip64);
    std::string h;
    h.reserve(46 + r.name.size() + extra.size());
    put32(h, kCentralHeaderSig);
    // Version made by: the host in the high byte, the version in the low one.
    put16(h, static_cast<std::uint16_t>((kHostUnix << 8) | std::max<std::uint16_t>(needed & 0xFF, kVersionDefault)));
    put16(h, needed);
    put16(h, r.flags);
    put16(h, r.method);
    put16(h, r.dos_time);
    put16(h, r.dos_date);
    put32(h, r.crc32);
    put32(h, clamp32(r.compressed_size));
    put32(h, clamp32(r.uncompressed_size));
    put16(h, static_cast<std::uint16_t>(r.name.size()));
    put16(h, static_cast<std::uint16_t>(extra.size()));
    put16(h, 0);  // comment
    put16(h, 0);  // disk
    put16(h, 0);  // internal attributes
    put32(h, r.external_attributes);
    put32(h, clamp32(r.local_offset));
    h += r.name;
    h += extra;
    put(h.data(), h.size());
  }
  std::uint64_t cd_end = offset();
  std::uint64_t cd_size = cd_end - cd_start;
  std::uint64_t count = records_.size();
  std::string tail;
  // The classic end record counts entries in 16 bits, with 65535 as the marker, so exactly 65535
  // entries already need ZIP64.
  bool zip64 = count >= kMax16 || cd_size >= kMax32 || cd_start >= kMax32;
  if (zip64) {
    put32(tail, kZip64EndSig);
    // Length of the rest of this record: 2 + 2 + 4 + 4 and four 8-byte values.
    put64(tail, 44);
    put16(tail, (kHostUnix << 8) | kVersionZip64);
    put16(tail, kVersionZip64);
    put32(tail, 0);
    put32(tail, 0);
    put64(tail, count);
    put64(tail, count);
    put64(tail, cd_size);
    put64(tail, cd_start);
    put32(tail, kZip64LocatorSig);
    put32(tail, 0);
    // The ZIP64 end record begins where the central directory ends.
    put64(tail, cd_end);
    put32(tail, 1);
  }
  put32(tail, kEndSig);
  put16(tail, 0);
  put16(tail, 0);
  // 70000 entries are written as 65535, the marker that sends readers to the ZIP64 record.
  put16(tail, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
  put16(tail, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
  put32(tail, clamp32(cd_size));
  put32(tail, clamp32(cd_start));
  put16(tail, 0);
  put(tail.data(), tail.size());
  finished_ = true;
}

}  // namespace nubo::zip
