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
  if (!v.is_object()) return invalid_type(v, fmt::format("struct {}", record));
  for (auto it = v.begin(); it != v.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) {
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
  if (x.is_number_unsigned()) {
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
  NUBO_TRY(get_u64(v, "offset", std::numeric_limits<std::uint64_t>::max(), "u64", &out->offset));
  const Json& fin = v.at("final");
  if (!fin.is_boolean()) return invalid_type(fin, "a boolean");
  out->final = fin.get<bool>();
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

Json write_page_image(ExportJobs& jobs, const ExportImageMeta& meta, Bytes body) {
  check_page_image_size(body.size());
  if (meta.dpi == 0) fail_invalid("dpi must be between 1 and 65535");
  validate_export_file_name(meta.file_name, meta.png ? ExtensionList{"png"} : ExtensionList{"jpg", "jpeg"});
  ExportJobHandle job = jobs.find(meta.job_id);

  PrintReadyImage image =
      meta.png ? add_png_print_metadata(body, meta.dpi) : add_jpeg_print_metadata(body, meta.dpi);
  Bytes().swap(body);  // the rewritten copy is all that is needed from here on

  fs::path destination = job->locked([&](ExportJobState& state) {
    fs::path target = prepare_export_destination(*job, state, meta.file_name);
    atomic_write_file(target, as_text(image.bytes));
    record_written_file(state, meta.file_name, meta.png ? ExportFileKind::Png : ExportFileKind::Jpeg);
    return target;
  });

  Json out = Json::object();
  out["path"] = path_text(destination);
  out["fileName"] = meta.file_name;
  out["bytesWritten"] = static_cast<std::uint64_t>(image.bytes.size());
  out["widthPx"] = image.width;
  out["heightPx"] = image.height;
  out["dpi"] = meta.dpi;
  return out;
}

// ----- whole files and chunks -----

std::uint64_t export_file_cap(std::string_view file_name) {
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
  if (body.empty() && !meta.final) fail_invalid("Only the final chunk may be empty");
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
    if (file.received != meta.offset) {
      fail_invalid(
          fmt::format("Chunk of {} is out of order: offset {}, expected {}", name, meta.offset, file.received));
    }
    if (int err = write_all(file.fd(), body.data(), body.size())) {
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

    OpenChunkFile done = std::move(file);
    state.open_chunks.erase(it);
    const fs::path temp = done.temp_path();
    if (int err = full_sync_fd(done.fd())) {
      done.close_now();
      ::unlink(temp.c_str());
      throw io_command_error("Cannot sync " + path_text(temp), err);
    }
    done.close_now();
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
        if (f.name == page.image_file && f.kind == ExportFileKind::Jpeg) {
          found = true;
          break;
        }
      }
      if (!found) fail_invalid(fmt::format("{} is not a JPEG written by this export", page.image_file));
      pages.push_back(PdfPageSource{job->folder() / page.image_file, page.width_mm, page.height_mm});
    }
    fs::path target = prepare_export_destination(*job, state, request.file_name);
    write_pdf_preview(target, pages);
    record_written_file(state, request.file_name, ExportFileKind::Other);
    return path_text(target);
  });
}

}  // namespace nubo
