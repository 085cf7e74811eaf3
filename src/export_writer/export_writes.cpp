/*
 * Decodes export requests and writes their results into a job's folder. The decoders answer the
 * fault as text, or an empty string on success, and leave limits such as page size to the write
 * functions. A write finds its job, then under the job lock asks prepare_export_destination for
 * the path, writes, and records the name last, so a failed write is not recorded. Pages may also
 * come as rows (begin_page, add_page_rows, write_page) and files as chunks from offset 0 up to a
 * final one, both kept in the job's state between calls. build_pdf_preview draws on recorded
 * JPEGs.
 */
#include "export_writer/export_writes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "export_pdf/pdf_writer.hpp"
#include "print_metadata/print_metadata.hpp"

namespace nubo {

namespace {

const ExtensionList kFileExtensions = {"psd", "psb", "pdf", "json"};

// ----- record decoding -----

std::string describe_value(const Json& v) {
  if (v.is_string()) return fmt::format("string {}", json_dump(v));
  if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
  if (v.is_number_integer()) return fmt::format("integer `{}`", json_dump(v));
  if (v.is_number_float()) return fmt::format("floating point `{}`", json_dump(v));
  if (v.is_null()) return "null";
  if (v.is_array()) return "sequence";
  return "map";
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(v), expected);
}

// Every key present, none other. Answers the fault or "".
std::string check_keys(const Json& v, std::string_view record, std::initializer_list<const char*> keys) {
  // Keys are checked in both directions, unknown ones first. The getters below use at(), which
  // throws on a missing key, so this has to run before them.
  if (!v.is_object()) return invalid_type(v, fmt::format("struct {}", record));
  for (auto it = v.begin(); it != v.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) {
      // ExportFileMeta with an extra dpi gives: unknown field `dpi`, expected one of `jobId`,
      // `fileName`.
      std::string list;
      for (const char* k : keys) list += (list.empty() ? "`" : ", `") + std::string(k) + "`";
      return fmt::format("unknown field `{}`, expected one of {}", it.key(), list);
    }
  }
  for (const char* k : keys) {
    if (!v.contains(k)) return fmt::format("missing field `{}`", k);
  }
  return "";
}

std::string get_string(const Json& v, const char* key, std::string* out) {
  const Json& x = v.at(key);
  if (!x.is_string()) return invalid_type(x, "a string");
  *out = x.get<std::string>();
  return "";
}

std::string get_u64(const Json& v, const char* key, std::uint64_t max, std::string_view expected, std::uint64_t* out) {
  const Json& x = v.at(key);
  // A count built in memory may be a signed integer; one read from text is unsigned.
  if (x.is_number_unsigned() || (x.is_number_integer() && x.get<std::int64_t>() >= 0)) {
    // With max 65535, 300 passes and 70000 is refused here, which is why callers may narrow the
    // result with a cast. A fraction such as 300.5 matches neither integer test and ends as an
    // invalid type.
    if (x.get<std::uint64_t>() > max) return fmt::format("invalid value: integer `{}`, expected {}", json_dump(x), expected);
    *out = x.get<std::uint64_t>();
    return "";
  }
  if (x.is_number_integer()) return fmt::format("invalid value: integer `{}`, expected {}", json_dump(x), expected);
  return invalid_type(x, expected);
}

std::string get_number(const Json& v, const char* key, double* out) {
  const Json& x = v.at(key);
  if (!x.is_number()) return invalid_type(x, "f64");
  *out = x.get<double>();
  return "";
}

// Returns the fault from the function that uses it, so it fits only functions that answer
// std::string. The first fault ends the decoding and leaves the fields after it untouched.
#define NUBO_TRY(expr)             \
  do {                             \
    std::string fault_ = (expr);   \
    if (!fault_.empty()) return fault_; \
  } while (0)

std::string_view as_text(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

[[noreturn]] void fail_too_large(const std::string& name, std::uint64_t size, std::uint64_t cap) {
  fail(ErrorCode::FileTooLarge,
       fmt::format("{} is {} MB; at most {} MB is allowed", name, refused_size_mb(size), size_limit_mb(cap)));
}

Json exported_file(const fs::path& path, std::uint64_t size) {
  Json out = Json::object();
  out["path"] = path_text(path);
  out["sizeBytes"] = size;
  return out;
}

// Appends the whole buffer; answers errno or 0 (EIO for a write that takes nothing).
int write_all(int fd, const std::uint8_t* p, std::size_t size) {
  while (size > 0) {
    // Asks for at most 1 GiB at a time; write() may take less, and the loop goes on from where it
    // stopped. A buffer of 2.5 GiB needs three calls or more.
    ssize_t n = ::write(fd, p, std::min<std::size_t>(size, 1u << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::string decode_export_image_meta(const Json& v, ExportImageMeta* out) {
  // Use `out` only after an empty answer: a fault further down leaves it partly filled.
  NUBO_TRY(check_keys(v, "ExportImageMeta", {"jobId", "fileName", "format", "dpi"}));
  NUBO_TRY(get_string(v, "jobId", &out->job_id));
  NUBO_TRY(get_string(v, "fileName", &out->file_name));
  const Json& format = v.at("format");
  if (!format.is_string()) return invalid_type(format, "`jpeg` or `png`");
  if (format == "jpeg") {
    out->png = false;
  } else if (format == "png") {
    out->png = true;
  } else {
    return fmt::format("unknown variant {}, expected `jpeg` or `png`", json_dump(format));
  }
  std::uint64_t dpi = 0;
  // A dpi of 0 passes the decoder and is refused by write_page_image.
  NUBO_TRY(get_u64(v, "dpi", 65535, "u16", &dpi));
  out->dpi = static_cast<std::uint16_t>(dpi);
  return "";
}

std::string decode_export_file_meta(const Json& v, ExportFileMeta* out) {
  NUBO_TRY(check_keys(v, "ExportFileMeta", {"jobId", "fileName"}));
  NUBO_TRY(get_string(v, "jobId", &out->job_id));
  NUBO_TRY(get_string(v, "fileName", &out->file_name));
  return "";
}

std::string decode_export_file_chunk_meta(const Json& v, ExportFileChunkMeta* out) {
  NUBO_TRY(check_keys(v, "ExportFileChunkMeta", {"jobId", "fileName", "offset", "final"}));
  NUBO_TRY(get_string(v, "jobId", &out->job_id));
  NUBO_TRY(get_string(v, "fileName", &out->file_name));
  // The full range is accepted; write_export_file_chunk tests the sum of offset and chunk size for
  // overflow.
  NUBO_TRY(get_u64(v, "offset", std::numeric_limits<std::uint64_t>::max(), "u64", &out->offset));
  const Json& fin = v.at("final");
  if (!fin.is_boolean()) return invalid_type(fin, "a boolean");
  out->final = fin.get<bool>();
  return "";
}

std::string decode_page_begin_request(const Json& v, std::string* job_id, PageSpec* out) {
  NUBO_TRY(check_keys(v, "PageBeginRequest",
                      {"jobId", "fileName", "format", "dpi", "quality", "widthPx", "heightPx", "content", "marks"}));
  NUBO_TRY(get_string(v, "jobId", job_id));
  NUBO_TRY(get_string(v, "fileName", &out->file_name));
  const Json& format = v.at("format");
  if (!format.is_string()) return invalid_type(format, "`jpeg` or `png`");
  if (format != "jpeg" && format != "png") return fmt::format("unknown variant {}, expected `jpeg` or `png`", json_dump(format));
  out->png = format == "png";
  std::uint64_t n = 0;
  NUBO_TRY(get_u64(v, "dpi", 65535, "u16", &n));
  out->dpi = static_cast<std::uint16_t>(n);
  // A null quality becomes 0, which begin_page refuses for a JPEG and lets through for a PNG. The
  // key itself must still be there.
  if (v.at("quality").is_null()) {
    out->quality = 0;
  } else {
    NUBO_TRY(get_u64(v, "quality", 100, "an integer from 1 to 100", &n));
    out->quality = static_cast<int>(n);
  }
  NUBO_TRY(get_u64(v, "widthPx", 0xFFFFFFFFull, "u32", &n));
  out->width = static_cast<std::uint32_t>(n);
  NUBO_TRY(get_u64(v, "heightPx", 0xFFFFFFFFull, "u32", &n));
  out->height = static_cast<std::uint32_t>(n);
  const Json& content = v.at("content");
  NUBO_TRY(check_keys(content, "PageContent", {"x", "y", "width", "height"}));
  NUBO_TRY(get_u64(content, "x", 0xFFFFFFFFull, "u32", &n));
  out->content_x = static_cast<std::uint32_t>(n);
  NUBO_TRY(get_u64(content, "y", 0xFFFFFFFFull, "u32", &n));
  out->content_y = static_cast<std::uint32_t>(n);
  NUBO_TRY(get_u64(content, "width", 0xFFFFFFFFull, "u32", &n));
  out->content_width = static_cast<std::uint32_t>(n);
  NUBO_TRY(get_u64(content, "height", 0xFFFFFFFFull, "u32", &n));
  out->content_height = static_cast<std::uint32_t>(n);
  // Reset, so that an `out` used before does not keep its old marks when `marks` is null.
  out->stroke = 0;
  out->marks.clear();
  const Json& marks = v.at("marks");
  if (!marks.is_null()) {
    NUBO_TRY(check_keys(marks, "PageMarks", {"strokePx", "segments"}));
    NUBO_TRY(get_u64(marks, "strokePx", 0xFFFFFFFFull, "u32", &n));
    out->stroke = static_cast<std::uint32_t>(n);
    const Json& segments = marks.at("segments");
    if (!segments.is_array()) return invalid_type(segments, "a sequence");
    for (const Json& s : segments) {
      NUBO_TRY(check_keys(s, "PageMark", {"x1", "y1", "x2", "y2"}));
      PageMark m;
      // Names and targets stand in the same order and are paired by index. Mark coordinates may be
      // negative, unlike the content offsets.
      std::int64_t* fields[] = {&m.x1, &m.y1, &m.x2, &m.y2};
      const char* names[] = {"x1", "y1", "x2", "y2"};
      for (int i = 0; i < 4; ++i) {
        const Json& x = s.at(names[i]);
        if (!x.is_number_integer() || x.get<std::int64_t>() < -2147483648LL || x.get<std::int64_t>() > 2147483647LL) {
          return invalid_type(x, "i32");
        }
        *fields[i] = x.get<std::int64_t>();
      }
      out->marks.push_back(m);
    }
  }
  return "";
}

std::string decode_page_rows_meta(const Json& v, PageRowsMeta* out) {
  NUBO_TRY(check_keys(v, "PageRowsMeta", {"jobId", "fileName", "row", "rows"}));
  NUBO_TRY(get_string(v, "jobId", &out->job_id));
  NUBO_TRY(get_string(v, "fileName", &out->file_name));
  std::uint64_t n = 0;
  NUBO_TRY(get_u64(v, "row", 0xFFFFFFFFull, "u32", &n));
  out->row = static_cast<std::uint32_t>(n);
  NUBO_TRY(get_u64(v, "rows", 0xFFFFFFFFull, "u32", &n));
  out->rows = static_cast<std::uint32_t>(n);
  return "";
}

std::string decode_build_pdf_request(const Json& v, BuildPdfRequest* out) {
  NUBO_TRY(check_keys(v, "BuildPdfRequest", {"jobId", "fileName", "pages"}));
  NUBO_TRY(get_string(v, "jobId", &out->job_id));
  NUBO_TRY(get_string(v, "fileName", &out->file_name));
  const Json& pages = v.at("pages");
  if (!pages.is_array()) return invalid_type(pages, "a sequence");
  out->pages.clear();
  for (const Json& p : pages) {
    PdfPageRequest page;
    NUBO_TRY(check_keys(p, "PdfPageRequest", {"imageFile", "widthMm", "heightMm"}));
    NUBO_TRY(get_string(p, "imageFile", &page.image_file));
    NUBO_TRY(get_number(p, "widthMm", &page.width_mm));
    NUBO_TRY(get_number(p, "heightMm", &page.height_mm));
    out->pages.push_back(std::move(page));
  }
  return "";
}

// ----- page images -----

void check_page_image_size(std::uint64_t size) {
  if (size > kMaxPageImageBytes) fail_invalid("Image is larger than 512 MB");
}

namespace {

// The encoded page with its print metadata written into the job's folder and
// recorded: {"path", "fileName", "bytesWritten", "widthPx", "heightPx", "dpi"}.
Json write_print_ready_page(ExportJob& job, const std::string& file_name, bool png, std::uint16_t dpi, Bytes body) {
  // Done before the job lock is taken, so other calls on this job are not held up by it.
  PrintReadyImage image = png ? add_png_print_metadata(body, dpi) : add_jpeg_print_metadata(body, dpi);
  Bytes().swap(body);  // the rewritten copy is all that is needed from here on

  fs::path destination = job.locked([&](ExportJobState& state) {
    // The job may have ended, or the name been written, since the caller found the job, so both
    // are tested under the lock that also covers the write.
    fs::path target = prepare_export_destination(job, state, file_name);
    atomic_write_file(target, as_text(image.bytes));
    // The kind matters later: build_pdf_preview takes just names recorded as Jpeg.
    record_written_file(state, file_name, png ? ExportFileKind::Png : ExportFileKind::Jpeg);
    return target;
  });

  Json out = Json::object();
  out["path"] = path_text(destination);
  out["fileName"] = file_name;
  out["bytesWritten"] = static_cast<std::uint64_t>(image.bytes.size());
  out["widthPx"] = image.width;
  out["heightPx"] = image.height;
  out["dpi"] = dpi;
  return out;
}

const ExtensionList& page_extensions(bool png) {
  static const ExtensionList kPng = {"png"};
  static const ExtensionList kJpeg = {"jpg", "jpeg"};
  return png ? kPng : kJpeg;
}

// The largest page file: a side of 30,000 pixels and the engine's 268,435,456 pixels.
constexpr std::uint64_t kMaxPageSide = 30000;
// Both limits are needed: 30,000 × 30,000 is 900,000,000 pixels. At a width of 30,000 the tallest
// page is 8,947 (268,410,000 pixels); 8,948 gives 268,440,000.
constexpr std::uint64_t kMaxPagePixels = 268435456;

// Answers a shared handle, so the page outlives its removal from the map and the caller can work
// on it after the job lock is released. With `take`, find and erase happen under one lock, so two
// write_page calls cannot both get one page.
std::shared_ptr<OpenPage> find_open_page(ExportJob& job, const std::string& file_name, bool take) {
  return job.locked([&](ExportJobState& state) {
    // Tested first, because ending a job empties open_pages and the message would otherwise be
    // that the page was not begun.
    if (state.ended) fail(ErrorCode::Cancelled, "Export job has ended");
    auto it = state.open_pages.find(file_name);
    if (it == state.open_pages.end()) fail_invalid(fmt::format("{} was not begun in this export", file_name));
    std::shared_ptr<OpenPage> page = it->second;
    if (take) state.open_pages.erase(it);
    return page;
  });
}

// Forgets a page whose encoding failed, unless it was begun again meanwhile.
void drop_open_page(ExportJob& job, const std::string& file_name, const std::shared_ptr<OpenPage>& page) {
  try {
    job.locked([&](ExportJobState& state) {
      auto it = state.open_pages.find(file_name);
      // Compares the handle and not just the name: begin_page may have put a new page under it,
      // which must stay.
      if (it != state.open_pages.end() && it->second == page) state.open_pages.erase(it);
    });
  } catch (const CommandError&) {
    // a poisoned job is reported by the caller's own error
  }
}

}  // namespace

Json write_page_image(ExportJobs& jobs, const ExportImageMeta& meta, Bytes body) {
  check_page_image_size(body.size());
  if (meta.dpi == 0) fail_invalid("dpi must be between 1 and 65535");
  validate_export_file_name(meta.file_name, page_extensions(meta.png));
  ExportJobHandle job = jobs.find(meta.job_id);
  return write_print_ready_page(*job, meta.file_name, meta.png, meta.dpi, std::move(body));
}

Json begin_page(ExportJobs& jobs, const std::string& job_id, PageSpec spec) {
  if (spec.dpi == 0) fail_invalid("dpi must be between 1 and 65535");
  validate_export_file_name(spec.file_name, page_extensions(spec.png));
  // Catches the 0 that stands for a null quality; the upper end is held by
  // decode_page_begin_request.
  if (!spec.png && spec.quality < 1) fail_invalid("A JPEG page needs a quality from 1 to 100");
  if (spec.width < 1 || spec.height < 1 || spec.width > kMaxPageSide || spec.height > kMaxPageSide ||
      std::uint64_t(spec.width) * spec.height > kMaxPagePixels) {
    fail_invalid(fmt::format("A {}×{} px page is outside the 30,000 px a side and 268,435,456 px of a page", spec.width,
                             spec.height));
  }
  // Added in 64 bits, since 32-bit sums wrap: x 4,294,967,295 plus width 1 would give 0 and seem
  // to fit.
  if (spec.content_width < 1 || spec.content_height < 1 ||
      std::uint64_t(spec.content_x) + spec.content_width > spec.width ||
      std::uint64_t(spec.content_y) + spec.content_height > spec.height) {
    fail_invalid(fmt::format("The {}×{} px content at {}, {} does not fit in the {}×{} px page", spec.content_width,
                             spec.content_height, spec.content_x, spec.content_y, spec.width, spec.height));
  }
  if (!spec.marks.empty() && (spec.stroke < 1 || spec.stroke > 1000)) {
    fail_invalid("Crop marks need a stroke of 1 to 1000 px");
  }
  for (const PageMark& m : spec.marks) {
    // One axis must agree: (10, 5) to (10, 50) passes, (10, 5) to (20, 50) does not. A mark whose
    // ends coincide passes too.
    if (m.x1 != m.x2 && m.y1 != m.y2) fail_invalid("A crop mark must run along x or y");
  }
  ExportJobHandle job = jobs.find(job_id);
  const std::string name = spec.file_name;
  auto page = std::make_shared<OpenPage>();
  page->encoder = std::make_unique<PageEncoder>(std::move(spec));
  job->locked([&](ExportJobState& state) {
    // Called for its refusals alone, so a taken name is reported before rows are sent. write_page
    // reaches the same test again, as begin_page reserves nothing on disk.
    prepare_export_destination(*job, state, name);
    // A page begun twice starts anew; a call still holding the old handle works on the old
    // encoder.
    state.open_pages[name] = page;
  });
  Json out = Json::object();
  out["fileName"] = name;
  return out;
}

Json add_page_rows(ExportJobs& jobs, const PageRowsMeta& meta, Bytes body) {
  ExportJobHandle job = jobs.find(meta.job_id);
  std::shared_ptr<OpenPage> page = find_open_page(*job, meta.file_name, false);
  // Lets one call at a time use the encoder, without blocking the job's other writes. Lock order:
  // the failure path takes the job lock while holding this one, so a page lock must not be taken
  // under the job lock.
  std::lock_guard guard(page->lock);
  std::uint32_t received = 0;
  try {
    page->encoder->add_rows(meta.row, meta.rows, body.data(), body.size());
    received = page->encoder->received();
  } catch (...) {
    // After a failure of any sort the page is given up and has to be begun again; later rows hear
    // that it was not begun.
    drop_open_page(*job, meta.file_name, page);
    throw;
  }
  Json out = Json::object();
  out["receivedRows"] = received;
  return out;
}

Json write_page(ExportJobs& jobs, const std::string& job_id, const std::string& file_name) {
  ExportJobHandle job = jobs.find(job_id);
  // Taken out of the job before encoding ends, so a failure from here on means starting over with
  // begin_page.
  std::shared_ptr<OpenPage> page = find_open_page(*job, file_name, true);
  Bytes encoded;
  bool png = false;
  std::uint16_t dpi = 0;
  {
    std::lock_guard guard(page->lock);
    png = page->encoder->spec().png;
    dpi = page->encoder->spec().dpi;
    encoded = page->encoder->take_encoded();
    page->encoder.reset();
  }
  check_page_image_size(encoded.size());
  return write_print_ready_page(*job, file_name, png, dpi, std::move(encoded));
}

// ----- whole files and chunks -----

std::uint64_t export_file_cap(std::string_view file_name) {
  // The extension's case is ignored, so album.PSD gets 2 GiB, album.psb 4 GiB, and other names 512
  // MiB.
  auto ext = path_extension(fs::path(std::string(file_name)));
  if (ext && is_valid_utf8(*ext)) {
    std::string lower = ascii_lower(*ext);
    if (lower == "psd") return 2147483648ull;
    if (lower == "psb") return 4294967296ull;
  }
  return 536870912ull;
}

Json write_export_file(ExportJobs& jobs, const ExportFileMeta& meta, Bytes body) {
  validate_export_file_name(meta.file_name, kFileExtensions);
  const std::uint64_t cap = export_file_cap(meta.file_name);
  if (body.size() > cap) fail_too_large(meta.file_name, body.size(), cap);
  ExportJobHandle job = jobs.find(meta.job_id);
  return job->locked([&](ExportJobState& state) {
    fs::path target = prepare_export_destination(*job, state, meta.file_name);
    atomic_write_file(target, as_text(body));
    record_written_file(state, meta.file_name, ExportFileKind::Other);
    return exported_file(target, body.size());
  });
}

Json write_export_file_chunk(ExportJobs& jobs, const ExportFileChunkMeta& meta, Bytes body) {
  validate_export_file_name(meta.file_name, kFileExtensions);
  // An empty final chunk lets a sender close a file after its last data; at offset 0 it makes an
  // empty file.
  if (body.empty() && !meta.final) fail_invalid("Only the final chunk may be empty");
  // Rearranged so the test itself cannot wrap: offset 18,446,744,073,709,551,615 plus 2 bytes
  // would come out as 1 and pass the cap.
  if (meta.offset > std::numeric_limits<std::uint64_t>::max() - body.size()) fail_invalid("Chunk offset overflows");
  const std::uint64_t end = meta.offset + body.size();
  const std::uint64_t cap = export_file_cap(meta.file_name);
  if (end > cap) fail_too_large(meta.file_name, end, cap);
  ExportJobHandle job = jobs.find(meta.job_id);

  return job->locked([&](ExportJobState& state) -> Json {
    const std::string& name = meta.file_name;
    fs::path target = prepare_export_destination(*job, state, name);
    if (meta.offset == 0) {
      discard_open_chunk_file(state, name);
      fs::path temp = create_temp_sibling(target);
      int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) throw io_command_error("Cannot create " + path_text(temp), errno);
      state.open_chunks.emplace(name, OpenChunkFile(temp, fd));
    }
    auto it = state.open_chunks.find(name);
    if (it == state.open_chunks.end()) {
      fail_invalid(fmt::format("Chunk at offset {} of {} has no earlier chunks; start at offset 0", meta.offset, name));
    }
    OpenChunkFile& file = it->second;
    // After 1,000 bytes the next offset must be 1,000; 500 or 2,000 is refused. The open file is
    // kept, so the right chunk can still follow.
    if (file.received != meta.offset) {
      fail_invalid(
          fmt::format("Chunk of {} is out of order: offset {}, expected {}", name, meta.offset, file.received));
    }
    if (int err = write_all(file.fd(), body.data(), body.size())) {
      // Built before the discard, which erases the entry `file` refers to. The file is dropped
      // whole because part of the chunk may already be in it.
      CommandError write_error = io_command_error("Cannot write " + path_text(file.temp_path()), err);
      discard_open_chunk_file(state, name);  // its own failure replaces the write error
      throw write_error;
    }
    file.received = end;

    Json out = Json::object();
    out["receivedBytes"] = end;
    if (!meta.final) {
      out["file"] = nullptr;
      return out;
    }

    // Taken out of the map before the last steps, so a failure below leaves no entry, and the
    // destructor closes the descriptor on a throw.
    OpenChunkFile done = std::move(file);
    state.open_chunks.erase(it);
    const fs::path temp = done.temp_path();
    // Flushed before the rename, so the final name does not appear ahead of its bytes.
    if (int err = full_sync_fd(done.fd())) {
      done.close_now();
      ::unlink(temp.c_str());
      throw io_command_error("Cannot sync " + path_text(temp), err);
    }
    done.close_now();
    // The temporary file is a sibling of the target, so the rename stays within one folder and
    // shows the file whole or not at all.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      int err = errno;
      ::unlink(temp.c_str());
      throw io_command_error("Cannot replace " + path_text(target), err);
    }
    sync_parent_folder(target);
    record_written_file(state, name, ExportFileKind::Other);
    out["file"] = exported_file(target, end);
    return out;
  });
}

// ----- PDF preview -----

std::string build_pdf_preview(ExportJobs& jobs, const BuildPdfRequest& request) {
  validate_export_file_name(request.file_name, {"pdf"});
  ExportJobHandle job = jobs.find(request.job_id);
  return job->locked([&](ExportJobState& state) {
    std::vector<PdfPageSource> pages;
    pages.reserve(request.pages.size());
    for (const auto& page : request.pages) {
      bool found = false;
      for (const auto& f : state.written) {
        // The requested name is matched against the job's own list, so the path built below leads
        // to a file this job wrote. A PNG of that name does not count.
        if (f.name == page.image_file && f.kind == ExportFileKind::Jpeg) {
          found = true;
          break;
        }
      }
      if (!found) fail_invalid(fmt::format("{} is not a JPEG written by this export", page.image_file));
      // Pages keep the order of the request, and one image may serve several pages.
      pages.push_back(PdfPageSource{job->folder() / page.image_file, page.width_mm, page.height_mm});
    }
    fs::path target = prepare_export_destination(*job, state, request.file_name);
    write_pdf_preview(target, pages);
    record_written_file(state, request.file_name, ExportFileKind::Other);
    return path_text(target);
  });
}

}  // namespace nubo
