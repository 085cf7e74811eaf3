/*
 * Turns a JSON save request into a project archive on disk. The request is first read strictly
 * into a SaveProjectRequest; save_project_archive then checks the document, the name lists, the
 * files to embed and the archive to carry entries over from, in that order. Writing starts only
 * after these checks have passed, so a refusal by one of them leaves the destination as it was.
 * The three name lists and the names found in the source archive together decide which old entries
 * reach the new file.
 */
#include "project_package/project_save.hpp"

#include <sys/stat.h>

#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "core/helpers.hpp"
#include "core/path_safety.hpp"

namespace nubo {

// ----- the request -----

namespace {

// Holds only the prefix of its messages, so one reader serves the request and its nested objects.
// The references that required() and object() return point into the caller's JSON, which must
// outlive them.
class RequestReader {
 public:
  explicit RequestReader(std::string what) : what_(std::move(what)) {}

  [[noreturn]] void reject(const std::string& detail) const { throw ArgumentRejection(what_ + ": " + detail); }

  // `obj` must already have passed object(), since key() works only on an object's iterators.
  // Refusing strays matters for the optional fields: a misspelt one would otherwise be dropped and
  // the save would run without it.
  void only_keys(const Json& obj, std::initializer_list<const char*> keys) const {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      bool known = false;
      for (const char* k : keys) known = known || it.key() == k;
      if (!known) {
        std::string list;
        // The keys "kind" and "path" give the text "`kind`, `path`".
        for (const char* k : keys) list += std::string(list.empty() ? "" : ", ") + "`" + k + "`";
        reject(fmt::format("unknown field `{}`, expected one of {}", it.key(), list));
      }
    }
  }
  const Json& required(const Json& obj, const char* key) const {
    auto it = obj.find(key);
    if (it == obj.end()) reject(fmt::format("missing field `{}`", key));
    return *it;
  }
  // `v` is the value already looked up; `key` serves only the message.
  std::string string(const Json& v, const char* key) const {
    if (!v.is_string()) reject(fmt::format("invalid type: {}, expected a string for `{}`", json_kind_name(v), key));
    return v.get<std::string>();
  }
  // An absent field gives an empty list, but an explicit null is refused because it is not an
  // array.
  std::vector<std::string> strings(const Json& obj, const char* key) const {
    std::vector<std::string> out;
    auto it = obj.find(key);
    if (it == obj.end()) return out;
    if (!it->is_array()) reject(fmt::format("invalid type: {}, expected a sequence for `{}`", json_kind_name(*it), key));
    for (const auto& item : *it) out.push_back(string(item, key));
    return out;
  }
  const Json& object(const Json& v, const char* key) const {
    if (!v.is_object()) reject(fmt::format("invalid type: {}, expected an object for `{}`", json_kind_name(v), key));
    return v;
  }

 private:
  std::string what_;
};

}  // namespace

// Only `archivePath` and `documentJson` are required. Absent lists stay empty, an absent
// `carryOver` keeps the struct's default Kind::Target, and the document stays unparsed text until
// the save reads its summary.
SaveProjectRequest parse_save_request_json(const Json& value, std::string_view what) {
  RequestReader r{std::string(what)};
  const Json& obj = r.object(value, "request");
  r.only_keys(obj, {"archivePath", "documentJson", "embeddedFiles", "keepEmbedded", "removeEmbedded", "carryOver",
                    "revision"});
  SaveProjectRequest req;
  req.archive_path = r.string(r.required(obj, "archivePath"), "archivePath");
  req.document_json = r.string(r.required(obj, "documentJson"), "documentJson");
  if (auto it = obj.find("embeddedFiles"); it != obj.end()) {
    if (!it->is_array()) r.reject(fmt::format("invalid type: {}, expected a sequence for `embeddedFiles`", json_kind_name(*it)));
    for (const auto& item : *it) {
      const Json& f = r.object(item, "embeddedFiles");
      r.only_keys(f, {"archiveRelPath", "sourceDiskPath"});
      // Braced initialisers run left to right, so when both fields are missing `archiveRelPath` is
      // the one reported.
      req.embedded_files.push_back({r.string(r.required(f, "archiveRelPath"), "archiveRelPath"),
                                    r.string(r.required(f, "sourceDiskPath"), "sourceDiskPath")});
    }
  }
  req.keep_embedded = r.strings(obj, "keepEmbedded");
  req.remove_embedded = r.strings(obj, "removeEmbedded");
  if (auto it = obj.find("carryOver"); it != obj.end()) {
    const Json& c = r.object(*it, "carryOver");
    // The kind is read before the keys are checked because it decides which keys are allowed:
    // `path` next to "target" is refused, next to "archive" it is required.
    std::string kind = r.string(r.required(c, "kind"), "kind");
    if (kind == "none" || kind == "target") {
      r.only_keys(c, {"kind"});
      req.carry_over.kind = kind == "none" ? CarryOver::Kind::None : CarryOver::Kind::Target;
    } else if (kind == "archive") {
      r.only_keys(c, {"kind", "path"});
      req.carry_over.kind = CarryOver::Kind::Archive;
      req.carry_over.path = r.string(r.required(c, "path"), "path");
    } else {
      r.reject(fmt::format("unknown variant `{}`, expected one of `none`, `target`, `archive`", kind));
    }
  }
  // A null revision counts as absent, unlike null in the other optional fields.
  if (auto it = obj.find("revision"); it != obj.end() && !it->is_null()) {
    if (it->is_number_unsigned()) {
      req.revision = it->get<std::uint64_t>();
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      req.revision = static_cast<std::uint64_t>(it->get<std::int64_t>());
    } else {
      r.reject(fmt::format("invalid type: {}, expected an unsigned integer for `revision`", json_kind_name(*it)));
    }
  }
  return req;
}

// The text built here becomes the prefix of each rejection, so the caller sees both the argument
// and the command at fault.
SaveProjectRequest parse_save_request(const Call& call, std::string_view key) {
  const Json& value = require_arg(call, key);
  return parse_save_request_json(value, fmt::format("invalid args `{}` for command `{}`", key, call.name));
}

// ----- roots and extensions -----

EmbeddingRoots EmbeddingRoots::from(const AppDirs& dirs) {
  EmbeddingRoots r;
  r.data_dir = dirs.data_dir;
  r.cache_dir = dirs.cache_dir;
  // Each of these lies below one of the two roots, so resolve_embedded_sources can first ask
  // whether a file is the app's own and then narrow to these folders.
  r.allowed = {dirs.data_dir / "user-assets", dirs.data_dir / "user-templates", dirs.data_dir / "fonts",
               dirs.cache_dir / "generated"};
  return r;
}

const ExtensionList& embeddable_extensions() {
  static const ExtensionList list = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", "heic",
                                     "heif", "arw", "cr2", "cr3", "nef", "dng", "raf", "orf",
                                     "rw2", "ttf", "otf", "cube", "svg", "mp3", "m4a", "wav"};
  return list;
}

// The summary is left out of the object; callers take it from the struct. `revision` is written as
// null when there is none, so the field is present either way.
Json SaveOutcome::to_json(const Json& index_warning) const {
  Json j = Json::object();
  j["archivePath"] = archive_path;
  j["bytesWritten"] = bytes_written;
  j["savedAtIso"] = saved_at_iso;
  j["modifiedMs"] = modified_ms;
  j["revision"] = revision ? Json(*revision) : Json(nullptr);
  j["formatVersion"] = format_version;
  // Starting from an array makes a save without embedded files answer [] rather than null.
  Json names = Json::array();
  for (const auto& n : embedded_entries) names.push_back(n);
  j["embeddedEntries"] = std::move(names);
  j["indexWarning"] = index_warning;
  return j;
}

// ----- the save -----

namespace {

// Finds repeats within one list only; save_project_archive compares the lists with each other.
// Names are compared byte for byte, so "a.png" and "A.png" count as two.
void check_entry_name_list(const std::vector<std::string>& names, const char* list) {
  std::unordered_set<std::string> seen;
  for (const auto& n : names) {
    check_archive_entry_name(n);
    if (!seen.insert(n).second) {
      throw CommandError(ErrorCode::InvalidArgument, fmt::format("{} is listed twice in {}", utf8_lossy(n), list));
    }
  }
}

// Answers the files in request order, each entry name paired with its resolved path. The first
// file that fails a check throws and ends the save.
std::vector<ResolvedEmbeddedFile> resolve_embedded_sources(const std::vector<EmbeddedArchiveFile>& files,
                                                           const EmbeddingRoots& roots, const GrantSet* grants) {
  std::vector<ResolvedEmbeddedFile> out;
  out.reserve(files.size());
  for (const auto& f : files) {
    check_archive_entry_name(f.archive_rel_path);
    fs::path canonical = resolve_existing_file(f.source_disk_path, embeddable_extensions());
    check_read_allowed(canonical);
    // A file directly in the data folder is in_app but under no allowed folder, so it is refused
    // even if a grant covers it. Grants are consulted only for files outside both roots.
    bool in_app = path_starts_with_exact(canonical, roots.data_dir) || path_starts_with_exact(canonical, roots.cache_dir);
    if (in_app) {
      bool allowed = false;
      for (const auto& r : roots.allowed) allowed = allowed || path_starts_with_exact(canonical, r);
      if (!allowed) {
        throw CommandError(ErrorCode::PathRejected,
                           "Only imported decorations, logos, templates, fonts and generated images can be embedded "
                           "from the app folder: " +
                               path_text(canonical));
      }
    } else if (grants) {
      // Files from outside the app's folders need the user's read grant.
      grants->ensure_path_granted(canonical, false);
    }
    out.push_back(ResolvedEmbeddedFile{f.archive_rel_path, canonical});
  }
  return out;
}

}  // namespace

// Null `grants` drops only the grant checks; the extension, read and app-folder checks still run.
SaveOutcome save_project_archive(const fs::path& destination, const SaveProjectRequest& request,
                                 const EmbeddingRoots& roots, const GrantSet* grants, InstallMode install) {
  // 1. Document size.
  if (request.document_json.size() > kMaxDocumentBytes) {
    // A document of exactly kMaxDocumentBytes passes.
    throw CommandError(ErrorCode::FileTooLarge,
                       fmt::format("Document is {} MB; at most {} MB is allowed",
                                   refused_size_mb(request.document_json.size()), size_limit_mb(kMaxDocumentBytes)));
  }
  // 2. Summary (also the document's validity check).
  SummaryFields summary = read_document_summary(request.document_json);
  // 3-5. Name lists.
  std::vector<std::string> written;
  for (const auto& f : request.embedded_files) written.push_back(f.archive_rel_path);
  // Repeats must be caught before the sets below are built, because a set would silently merge
  // them.
  check_entry_name_list(written, "embeddedFiles");
  check_entry_name_list(request.keep_embedded, "keepEmbedded");
  check_entry_name_list(request.remove_embedded, "removeEmbedded");
  std::unordered_set<std::string> written_set(written.begin(), written.end());
  std::unordered_set<std::string> removed_set(request.remove_embedded.begin(), request.remove_embedded.end());
  // 6-7. Conflicts between the lists.
  for (const auto& k : request.keep_embedded) {
    if (written_set.count(k) || removed_set.count(k)) {
      throw CommandError(ErrorCode::InvalidArgument,
                         fmt::format("{} cannot be kept and also rewritten or removed", utf8_lossy(k)));
    }
  }
  // Replacing an entry needs no removal: listing it in `embeddedFiles` is enough, as step 12 then
  // skips the old one.
  for (const auto& w : written) {
    if (removed_set.count(w)) {
      throw CommandError(ErrorCode::InvalidArgument,
                         fmt::format("{} cannot be written and removed in one save", utf8_lossy(w)));
    }
  }
  // 8. Sources.
  std::vector<ResolvedEmbeddedFile> files = resolve_embedded_sources(request.embedded_files, roots, grants);
  // 9. Carry-over source.
  std::optional<fs::path> source;
  switch (request.carry_over.kind) {
    case CarryOver::Kind::None: break;
    case CarryOver::Kind::Target: {
      struct stat st {};
      // On a first save there is no file yet; that is no error, and the source simply stays empty.
      if (::stat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) source = destination;
      break;
    }
    case CarryOver::Kind::Archive: {
      fs::path canonical = resolve_existing_file(request.carry_over.path, {kProjectExtension});
      check_read_allowed(canonical);
      // Unlike a file to embed, this archive needs the grant even inside the app's folders, as no
      // folder test is made here.
      if (grants) grants->ensure_path_granted(canonical, false);
      source = canonical;
      break;
    }
  }
  // 10. The source must be a readable project of this version.
  std::vector<std::string> source_names;
  // The opened archive is destroyed at the end of this block, before the write, which for Target
  // goes to the same path. The names are copied out because they are needed afterwards.
  if (source) {
    OpenedProjectArchive opened = open_checked_project_archive(*source);
    for (const auto& e : opened.embedded()) source_names.push_back(e.name);
  }
  // 11. Kept names must be there.
  std::unordered_set<std::string> source_set(source_names.begin(), source_names.end());
  // Keeping a name does not select it for carrying; it only demands that it exists. Without a
  // source the set is empty and any kept name fails. Removing a name the source lacks passes
  // without complaint.
  for (const auto& k : request.keep_embedded) {
    if (!source_set.count(k)) {
      throw CommandError(ErrorCode::NotFound,
                         fmt::format("{} is not in the project archive the save carries over from", utf8_lossy(k)));
    }
  }
  // 12. Everything of the source that is neither rewritten nor removed is carried.
  CarryPlan plan;
  plan.source = source;
  // With a, b, c in the source, b and d written and c removed, only a is carried: b comes from its
  // new file.
  for (const auto& n : source_names) {
    if (!written_set.count(n) && !removed_set.count(n)) plan.names.push_back(n);
  }
  // 13-14. Manifest and write.
  NuboArchiveManifest manifest =
      build_archive_manifest(request.document_json.size(), request.revision, files.size() + plan.names.size());
  // Written and carried names cannot overlap, so the manifest's entry count, 2 + 1 = 3 in the
  // example above, counts none twice.
  write_project_archive(destination, manifest, request.document_json, files, plan, install);
  // 15. Size and time of the new file.
  struct stat st {};
  // A failure here is reported although the new file has already been written.
  if (::stat(destination.c_str(), &st) != 0) throw cannot_stat_error(path_text(destination), errno);
  // 16. The outcome.
  SaveOutcome out;
  out.archive_path = path_text(destination);
  out.bytes_written = static_cast<std::uint64_t>(st.st_size);
  // This time comes from the manifest and modified_ms from the file system, so the two may differ.
  out.saved_at_iso = manifest.saved_at_iso;
  out.modified_ms = system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  out.revision = request.revision;
  out.format_version = kProjectFormatVersion;
  out.embedded_entries = std::move(written);
  // New files come first, then carried ones: b, d, a in the example above.
  out.embedded_entries.insert(out.embedded_entries.end(), plan.names.begin(), plan.names.end());
  out.summary = std::move(summary);
  return out;
}

}  // namespace nubo
