/*
 * Packs a stored template into a ZIP archive and adds a new template from such an archive. Export
 * loads the template through the store, writes the metadata, the document and then the images into
 * a temporary file beside the destination, and renames that file into place once it is synced.
 * Import checks the archive's directory as a whole, reads each entry under its own limit and a
 * shared budget, and keeps everything in memory until metadata, document and images agree; only
 * then does the store write anything. Both directions use the same file name check and the same
 * ratio limits, so a change to one side can produce archives the other refuses.
 */
#include "user_library/user_template_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include <fmt/format.h>

#include "asset_probe/probe.hpp"
#include "core/atomic_writer.hpp"
#include "core/path_safety.hpp"
#include "export_pdf/pdf_writer.hpp"
#include "export_writer/export_file_name.hpp"
#include "zip/zip_reader.hpp"
#include "zip/zip_writer.hpp"

namespace nubo {

namespace {

// Export and import check image names against this one list, so a name that export lets through
// has an ending that import accepts.
const ExtensionList kTemplateFileExtensions{"png", "jpg", "jpeg", "webp", "svg"};
const ExtensionList kArchiveExtension{"nubo-tpl"};
constexpr int kDeflateLevel = 6;

std::string ascii_lower_text(std::string_view s) { return ascii_lower(s); }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Images that are already compressed are stored; everything else is deflated.
bool store_uncompressed(const std::string& name) {
  // The lower-case copy makes "PHOTO.JPG" count as a JPEG. SVG is not among the endings because it
  // is text and gains from deflating.
  std::string lower = ascii_lower_text(name);
  return ends_with(lower, ".jpg") || ends_with(lower, ".jpeg") || ends_with(lower, ".png") ||
         ends_with(lower, ".webp");
}

std::string meta_text(const UserTemplateEntry& e) {
  Json meta = Json::object();
  meta["format"] = "nubo-template-archive";
  meta["version"] = 1;
  meta["name"] = e.name;
  meta["group"] = e.group ? Json(*e.group) : Json(nullptr);
  meta["pageMode"] = std::string(template_page_mode_text(e.page_mode));
  // JSON has no NaN or infinity, so such a side becomes null. parse_meta demands a number here and
  // would refuse that null.
  meta["widthMm"] = std::isfinite(e.width_mm) ? Json(e.width_mm) : Json(nullptr);
  meta["heightMm"] = std::isfinite(e.height_mm) ? Json(e.height_mm) : Json(nullptr);
  meta["previewFile"] = e.preview_file ? Json(*e.preview_file) : Json(nullptr);
  return json_dump_pretty(meta);
}

std::string read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int err = errno;
    // A stream that fails to open need not set errno, so a zero is replaced by EIO and the error
    // still carries a cause.
    throw io_command_error("Cannot read " + path_text(path), err ? err : EIO);
  }
  std::ostringstream ss;
  // An empty file sets the fail bit of the string stream only. The test below looks at the bad bit
  // of the input, so an empty file reads as an empty text and not as an error.
  ss << in.rdbuf();
  if (in.bad()) throw io_command_error("Cannot read " + path_text(path), EIO);
  return ss.str();
}

// Writes one entry; an I/O failure of the archive file gets `io_context`, any
// other failure of the writer "Cannot write <name>: <reason>".
template <class F>
void write_entry(const std::string& name, const std::string& io_context, F&& add) {
  try {
    add();
  } catch (const zip::ZipWriteError& e) {
    // The writer may have no system error to give; EIO then stands in for it.
    throw io_command_error(io_context, e.os_error() ? e.os_error() : EIO);
  } catch (const zip::ZipError& e) {
    fail(ErrorCode::Internal, fmt::format("Cannot write {}: {}", name, e.what()));
  }
}

// Deflated, unless it deflates so well that the importer's expansion test
// would refuse it (a repetitive template.json, say): then stored.
void add_deflated_or_stored(zip::ZipWriter& zw, const std::string& name, std::string_view bytes) {
  zip::DeflatedData data = zip::deflate_bytes(bytes, kDeflateLevel);
  // This is the same integer division that check_archive_entry_size makes on import. A text of
  // 2,097,152 bytes that deflates to 10,000 gives 209, above 200, so it is stored; at 20,000 bytes
  // the ratio is 104 and the deflated form is kept.
  if (data.size >= kArchiveRatioFloor && data.size / std::max<std::uint64_t>(data.bytes.size(), 1) > kArchiveMaxRatio) {
    zw.add_stored(zip::NewEntry{name}, bytes);
  } else {
    zw.add_deflated(zip::NewEntry{name}, data);
  }
}

// Owns the descriptor and the name of a half-written archive, so that every early exit by
// exception closes the one and removes the other. `keep` is set when the name must not be
// unlinked.
struct TempFile {
  fs::path path;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep) ::unlink(path.c_str());
  }
};

}  // namespace

// Import calls this twice for an entry: with the declared size before inflating, and with the real
// size afterwards. The division drops the fraction, so 1,048,576 bytes from 5,216 give 201 and are
// refused, while 5,243 give 199 and pass. A compressed size of 0 counts as 1 to avoid dividing by
// zero.
void check_archive_entry_size(const std::string& name, std::uint64_t uncompressed, std::uint64_t compressed,
                              std::uint64_t limit) {
  if (uncompressed > limit) fail(ErrorCode::FileTooLarge, fmt::format("Archive entry {} exceeds size limit", name));
  if (uncompressed >= kArchiveRatioFloor) {
    std::uint64_t ratio = uncompressed / (compressed == 0 ? 1 : compressed);
    if (ratio > kArchiveMaxRatio) {
      fail(ErrorCode::DecodeFailed, fmt::format("Archive entry {} exceeds safe compression ratio", name));
    }
  }
}

// Names the entry by its position, because a failure while walking the directory can come before
// any name is known.
CommandError archive_entry_read_error(std::uint64_t index, const std::string& reason) {
  return CommandError(ErrorCode::DecodeFailed, fmt::format("Cannot read archive entry {}: {}", index, reason));
}

void check_template_document(TemplatePageMode mode, const Json& doc) {
  if (!doc.is_object()) fail(ErrorCode::DecodeFailed, "template.json must be a JSON object");
  auto v = doc.find("version");
  // Only a non-negative whole number sets `whole`. A version written as 1.0, "1" or -1 leaves it
  // false and is reported as missing, not as too new.
  std::uint64_t version = 0;
  bool whole = false;
  if (v != doc.end()) {
    if (v->is_number_unsigned()) {
      version = v->get<std::uint64_t>();
      whole = true;
    } else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
      version = static_cast<std::uint64_t>(v->get<std::int64_t>());
      whole = true;
    }
  }
  if (!whole) fail(ErrorCode::DecodeFailed, "template.json is missing a valid version");
  if (version == 0) fail(ErrorCode::DecodeFailed, "template.json version must be positive");
  if (version > 1) {
    fail(ErrorCode::UnsupportedFormatVersion, fmt::format("Template version {} is newer than this app", version));
  }
  auto format = doc.find("format");
  if (format == doc.end() || !format->is_string()) fail(ErrorCode::DecodeFailed, "template.json is missing format");
  if (mode == TemplatePageMode::Album) {
    if (*format != "nubo-album-template") {
      fail(ErrorCode::DecodeFailed, "Album archive must hold a nubo-album-template");
    }
    // An album needs at least one inner spread, and its check ends here: the pageMode comparison
    // below is for single pages and spreads.
    auto spreads = doc.find("innerSpreads");
    if (spreads == doc.end() || !spreads->is_array() || spreads->empty()) {
      fail(ErrorCode::DecodeFailed, "Full-album template archive has no inner spreads");
    }
    return;
  }
  if (*format != "nubo-template") fail(ErrorCode::DecodeFailed, "Page archive must hold a nubo-template");
  auto page_mode = doc.find("pageMode");
  if (page_mode == doc.end() || !page_mode->is_string() || *page_mode != template_page_mode_text(mode)) {
    fail(ErrorCode::DecodeFailed, "Template archive pageMode does not match template.json");
  }
}

// ----- export -----

std::pair<fs::path, std::uint64_t> write_template_archive(UserTemplateStore& store, const std::string& id,
                                                          const std::string& archive_path) {
  fs::path dest = check_write_destination(archive_path, "nubo-tpl");
  // The lookup and the load come before any file is created, so an unknown id or a damaged
  // template leaves nothing beside the destination.
  UserTemplateEntry entry = find_user_template(store, id);
  Json stored = load_user_template(store, id);

  std::string meta;
  try {
    meta = meta_text(entry);
  } catch (const std::exception& e) {
    fail(ErrorCode::Internal, fmt::format("Cannot serialise archive metadata: {}", e.what()));
  }
  std::string document;
  try {
    // Sorted keys and compact output make the document text depend on its content and not on the
    // order in which its members were stored.
    document = sort_json_keys(stored["template"]).dump();
  } catch (const std::exception& e) {
    fail(ErrorCode::Internal, fmt::format("Cannot serialise template JSON: {}", e.what()));
  }

  TempFile tmp;
  // The temporary is a sibling of the destination because rename cannot cross file systems and
  // replaces the old archive in one step.
  tmp.path = create_temp_sibling(dest);
  // O_EXCL makes the open fail if the name already exists, so another process's file is never
  // overwritten.
  tmp.fd = ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (tmp.fd < 0) {
    int err = errno;
    tmp.keep = true;  // not ours
    throw io_command_error("Cannot create " + path_text(tmp.path), err);
  }
  {
    // The writer lives in its own block, so it is gone before the descriptor is synced and closed.
    zip::ZipWriter zw(tmp.fd);
    write_entry("meta.json", "Cannot write archive metadata", [&] { add_deflated_or_stored(zw, "meta.json", meta); });
    write_entry("template.json", "Cannot write template JSON",
                [&] { add_deflated_or_stored(zw, "template.json", document); });
    for (const auto& file : stored["files"]) {
      std::string name = file["fileName"];
      // These two names belong to the entries written above. Import compares names without case,
      // so a stored "Meta.json" would make a duplicate entry.
      if (ascii_iequals(name, "meta.json") || ascii_iequals(name, "template.json")) continue;
      check_template_file_name(name, kTemplateFileExtensions);
      std::string bytes = read_whole_file(store.template_folder(id) / name);
      write_entry(name, "Cannot write " + name, [&] {
        if (store_uncompressed(name)) zw.add_stored(zip::NewEntry{name}, bytes);
        else add_deflated_or_stored(zw, name, bytes);
      });
    }
    try {
      zw.finish();
    } catch (const zip::ZipError& e) {
      fail(ErrorCode::Internal, fmt::format("Cannot finish template archive: {}", e.what()));
    }
    try {
      // Flushing is apart from finishing so that a failed write is reported as an I/O error with
      // its cause, while a failure to build the closing records is an internal one.
      zw.flush();
    } catch (const zip::ZipError& e) {
      throw io_command_error("Cannot flush " + path_text(tmp.path), e.os_error() ? e.os_error() : EIO);
    }
  }
  // The data must be on disk before the rename; otherwise a crash could leave the destination's
  // name on an incomplete file.
  if (int err = full_sync_fd(tmp.fd)) throw io_command_error("Cannot sync " + path_text(tmp.path), err);
  int fd = tmp.fd;
  // Cleared before the close, so the destructor cannot close the same number again, even when the
  // close reports an error.
  tmp.fd = -1;
  if (::close(fd) != 0) throw io_command_error("Cannot sync " + path_text(tmp.path), errno);
  if (std::rename(tmp.path.c_str(), dest.c_str()) != 0) throw cannot_replace_error(dest, errno);
  // After the rename the temporary name no longer exists, so there is nothing left to unlink.
  tmp.keep = true;
  sync_parent_folder(dest);
  struct stat st {};
  // The archive is already in place here, so a failed stat gives a size of 0 and not an error.
  std::uint64_t size = ::stat(dest.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return {dest, size};
}

// ----- import -----

namespace {

struct ArchiveMeta {
  std::string name;
  std::optional<std::string> group;
  TemplatePageMode page_mode = TemplatePageMode::Single;
  double width_mm = 0;
  double height_mm = 0;
  std::optional<std::string> preview_file;
};

// Never returns, which lets the readers below use a value straight after its check.
[[noreturn]] void invalid_entry(const char* name, const std::string& why) {
  fail(ErrorCode::DecodeFailed, fmt::format("Invalid {}: {}", name, why));
}

// Every field is read and its type checked before format and version are judged, so a missing
// field is reported even for an archive of another format.
ArchiveMeta parse_meta(const std::string& bytes) {
  JsonParseError err;
  auto root = parse_json_strict(bytes, &err);
  if (!root) invalid_entry("meta.json", err.message);
  if (!root->is_object()) invalid_entry("meta.json", "expected an object");
  // The reference points into `root`, which lives until the function returns.
  auto need = [&](const char* key) -> const Json& {
    auto it = root->find(key);
    if (it == root->end()) invalid_entry("meta.json", fmt::format("missing field `{}`", key));
    return *it;
  };
  auto text = [&](const char* key) {
    const Json& v = need(key);
    if (!v.is_string()) invalid_entry("meta.json", fmt::format("`{}` must be a string", key));
    return v.get<std::string>();
  };
  auto opt_text = [&](const char* key) -> std::optional<std::string> {
    auto it = root->find(key);
    // An absent key and an explicit null both mean no value; export writes null for these fields.
    if (it == root->end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) invalid_entry("meta.json", fmt::format("`{}` must be a string or null", key));
    return it->get<std::string>();
  };
  auto number = [&](const char* key) {
    const Json& v = need(key);
    if (!v.is_number()) invalid_entry("meta.json", fmt::format("`{}` must be a number", key));
    return v.get<double>();
  };
  std::string format = text("format");
  const Json& v = need("version");
  std::uint64_t version = 0;
  if (v.is_number_unsigned()) version = v.get<std::uint64_t>();
  else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) version = static_cast<std::uint64_t>(v.get<std::int64_t>());
  else invalid_entry("meta.json", "`version` must be an unsigned 32-bit integer");
  // 4,294,967,296 is refused here as malformed, while 2 passes and is reported further down as
  // newer than the app.
  if (version > 0xFFFFFFFFull) invalid_entry("meta.json", "`version` must be an unsigned 32-bit integer");
  ArchiveMeta m;
  m.name = text("name");
  m.group = opt_text("group");
  std::string mode = text("pageMode");
  auto pm = parse_template_page_mode(mode);
  if (!pm) invalid_entry("meta.json", unknown_page_mode_text(mode));
  m.page_mode = *pm;
  m.width_mm = number("widthMm");
  m.height_mm = number("heightMm");
  m.preview_file = opt_text("previewFile");
  if (format != "nubo-template-archive") fail(ErrorCode::DecodeFailed, "Not a Nubo template archive");
  if (version == 0) fail(ErrorCode::DecodeFailed, "Template archive version must be positive");
  if (version > 1) {
    fail(ErrorCode::UnsupportedFormatVersion, fmt::format("Template archive version {} is newer than this app", version));
  }
  return m;
}

}  // namespace

UserTemplateEntry read_template_archive(UserTemplateStore& store, const std::string& archive_path) {
  fs::path path = resolve_existing_file(archive_path, kArchiveExtension);
  check_read_allowed(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_command_error("Cannot open " + path_text(path), errno);
  std::optional<zip::ZipReader> reader;
  try {
    reader.emplace(fd);
  } catch (const zip::ZipError& e) {
    fail(ErrorCode::DecodeFailed, fmt::format("Not a valid template archive: {}", e.what()));
  }
  // 512 entries pass and 513 do not; the count is tested before the directory is walked and its
  // entries are collected.
  if (reader->entry_count() > kArchiveMaxEntries) fail(ErrorCode::DecodeFailed, "Template archive has too many entries");

  // The whole directory first: no two entries may share bytes, and every
  // record must end before the next one begins.
  std::vector<zip::ZipEntry> entries;
  auto walk = reader->walk();
  for (std::uint64_t i = 0;; ++i) {
    zip::ZipEntry e;
    try {
      if (!walk.next(e)) break;
    } catch (const zip::ZipError& err) {
      throw archive_entry_read_error(i, err.what());
    }
    entries.push_back(std::move(e));
  }
  try {
    reader->check_layout(entries);
  } catch (const zip::ZipError& err) {
    fail(ErrorCode::DecodeFailed, fmt::format("Not a valid template archive: {}", utf8_lossy(err.what())));
  }

  std::optional<ArchiveMeta> meta;
  std::optional<Json> document;
  std::vector<TemplateFileBytes> files;
  std::unordered_set<std::string> seen;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    const zip::ZipEntry& e = entries[i];
    try {
      // These checks also cover folder entries, since the skip below comes after them.
      if (e.is_encrypted()) throw zip::ZipError("entry is encrypted");
      if (e.method != zip::kMethodStored && e.method != zip::kMethodDeflate) {
        throw zip::ZipError(fmt::format("unsupported compression method {}", e.method));
      }
      reader->data_offset(e);  // checks the local header
    } catch (const zip::ZipError& err) {
      throw archive_entry_read_error(i, err.what());
    }
    // A name ending in a slash of either kind is a folder. Templates are flat, so it is passed
    // over without counting as a seen name.
    if (!e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\')) continue;
    // Compared in lower case: "Logo.png" and "logo.PNG" would become one file on a file system
    // that ignores case.
    if (!seen.insert(ascii_lower(e.name)).second) {
      fail(ErrorCode::DecodeFailed, fmt::format("Duplicate archive entry {}", e.name));
    }
    // With 500 MiB already read, 12 MiB remain for this entry, whatever its own limit allows. The
    // test avoids an unsigned wrap below zero.
    std::uint64_t budget = total >= kArchiveTotalBudget ? 0 : kArchiveTotalBudget - total;
    auto read_capped = [&](std::uint64_t limit) {
      std::uint64_t cap = std::min(limit, budget);
      check_archive_entry_size(e.name, e.uncompressed_size, e.compressed_size, cap);
      // Straight into the text, never more than the declared size held.
      bool truncated = false;
      std::string data;
      try {
        // One byte beyond the cap is allowed so that an entry larger than it declared can be told
        // from one that fits exactly.
        reader->read_into(e, cap + 1, &truncated, data);
      } catch (const zip::ZipError& err) {
        fail(ErrorCode::DecodeFailed, fmt::format("Cannot read {} from template archive: {}", e.name, err.what()));
      }
      if (truncated || data.size() > cap) {
        fail(ErrorCode::FileTooLarge, fmt::format("Archive entry {} exceeds size limit", e.name));
      }
      // The declared size may be wrong, so the limit and the ratio are tested again on what was
      // really inflated.
      check_archive_entry_size(e.name, data.size(), e.compressed_size, cap);
      total += data.size();
      return data;
    };
    // Entries may come in any order, so metadata and document are only collected here and compared
    // after the loop.
    if (e.name == "meta.json") {
      meta = parse_meta(read_capped(kArchiveMetaLimit));
    } else if (e.name == "template.json") {
      // Its declared size was held to the cap before it was inflated; its
      // layers are counted before anything of it is built.
      std::string bytes = read_capped(kMaxTemplateJsonBytes);
      JsonParseError err;
      auto doc = read_template_json(bytes, &err);
      if (!doc) invalid_entry("template.json", err.message);
      document = std::move(*doc);
    } else {
      check_template_file_name(e.name, kTemplateFileExtensions);
      std::string bytes = read_capped(kMaxTemplateFileBytes);
      bool svg = e.name.size() >= 4 && ends_with(ascii_lower(e.name), ".svg");
      // The check's text says what is wrong, not where: the entry's name
      // goes before it, as the asset import puts the file's path.
      try {
        inspect_asset_image(bytes, svg);
      } catch (const CommandError& refused) {
        throw CommandError(refused.code(), e.name + ": " + refused.message());
      }
      files.push_back({e.name, std::move(bytes)});
    }
  }
  reader.reset();
  if (!meta) fail(ErrorCode::DecodeFailed, "Template archive is missing meta.json");
  if (!document) fail(ErrorCode::DecodeFailed, "Template archive is missing template.json");
  check_template_document(meta->page_mode, *document);
  if (meta->preview_file) {
    // The comparison is exact, case included, because the stored entry will look for the preview
    // under this very name.
    bool found = std::any_of(files.begin(), files.end(),
                             [&](const TemplateFileBytes& f) { return f.name == *meta->preview_file; });
    if (!found) {
      fail(ErrorCode::DecodeFailed, fmt::format("Template archive is missing preview file {}", *meta->preview_file));
    }
  }

  // No id is set, since the import always makes a new template. The store checks name, group,
  // sides and document again as it does for a save.
  SaveUserTemplateRequest req;
  req.name = meta->name;
  req.group = meta->group;
  req.page_mode = meta->page_mode;
  req.width_mm = meta->width_mm;
  req.height_mm = meta->height_mm;
  req.document = std::move(*document);
  req.preview_file = meta->preview_file;
  // The files first, the index entry last: an import that fails or is killed
  // part-way leaves no template with files missing.
  return add_user_template_whole(store, req, files);
}

}  // namespace nubo
