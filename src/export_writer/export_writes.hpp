// The write commands of an export job: page images, whole files, files in
// chunks and the PDF preview. Each body finds its job, then holds the job's
// lock from the destination check to the recording of the finished file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "export_writer/export_jobs.hpp"

namespace nubo {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t kMaxPageImageBytes = 536870912;  // 512 MiB

struct ExportImageMeta {
  std::string job_id;
  std::string file_name;
  bool png = false;
  std::uint16_t dpi = 0;
};

struct ExportFileMeta {
  std::string job_id;
  std::string file_name;
};

struct ExportFileChunkMeta {
  std::string job_id;
  std::string file_name;
  std::uint64_t offset = 0;
  bool final = false;
};

// The header of `export_page_rows`: `rows` content rows of a begun page,
// starting at content row `row`.
struct PageRowsMeta {
  std::string job_id;
  std::string file_name;
  std::uint32_t row = 0;
  std::uint32_t rows = 0;
};

struct PdfPageRequest {
  std::string image_file;
  double width_mm = 0;
  double height_mm = 0;
};

struct BuildPdfRequest {
  std::string job_id;
  std::string file_name;
  std::vector<PdfPageRequest> pages;
};

// Decoding of the records; the text of a failure describes the fault
// ("missing field `jobId`", "unknown field `x`", ...). Returned empty on success.
std::string decode_export_image_meta(const Json& value, ExportImageMeta* out);
std::string decode_export_file_meta(const Json& value, ExportFileMeta* out);
std::string decode_export_file_chunk_meta(const Json& value, ExportFileChunkMeta* out);
std::string decode_build_pdf_request(const Json& value, BuildPdfRequest* out);
// The "request" of `export_page_begin`: {"jobId", "fileName", "format", "dpi",
// "quality" (1..100 for JPEG, null for PNG), "widthPx", "heightPx", "content"
// {"x", "y", "width", "height"}, "marks" (null or {"strokePx", "segments"
// [{"x1", "y1", "x2", "y2"}]})}.
std::string decode_page_begin_request(const Json& value, std::string* job_id, PageSpec* out);
std::string decode_page_rows_meta(const Json& value, PageRowsMeta* out);

// InvalidArgument "Image is larger than 512 MB" above 536,870,912 bytes.
void check_page_image_size(std::uint64_t size);

// {"path", "fileName", "bytesWritten", "widthPx", "heightPx", "dpi"}
Json write_page_image(ExportJobs& jobs, const ExportImageMeta& meta, Bytes body);

// Page files encoded here from raw rows (page_encoder.hpp). Begin checks the
// file as `export_write_image` would and opens its encoder (a page begun
// again under the same name starts afresh); rows feed it in order
// ({"receivedRows"}); write, once every row is in, writes the file with its
// print metadata and answers as `export_write_image` does.
Json begin_page(ExportJobs& jobs, const std::string& job_id, PageSpec spec);
Json add_page_rows(ExportJobs& jobs, const PageRowsMeta& meta, Bytes body);
Json write_page(ExportJobs& jobs, const std::string& job_id, const std::string& file_name);

// The size cap of an exported file by its extension: psd 2 GiB, psb 4 GiB, others 512 MiB.
std::uint64_t export_file_cap(std::string_view file_name);

// {"path", "sizeBytes"}
Json write_export_file(ExportJobs& jobs, const ExportFileMeta& meta, Bytes body);
// {"receivedBytes", "file": {"path", "sizeBytes"} | null}
Json write_export_file_chunk(ExportJobs& jobs, const ExportFileChunkMeta& meta, Bytes body);

// The written PDF's path.
std::string build_pdf_preview(ExportJobs& jobs, const BuildPdfRequest& request);

}  // namespace nubo
