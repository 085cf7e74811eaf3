/*
 * Looks up each front end call by name in a command table, runs its handler on the calling thread
 * or on the blocking pool, and turns whatever the handler returns or throws into one Reply.
 * Handlers read their input through the argument readers, whose ArgumentRejection becomes a
 * plain-text refusal, while a CommandError becomes a JSON error. Raw calls carry their bytes in
 * the body and can carry a percent-encoded JSON record in a header. Queued tasks point into the
 * dispatcher's table and context, so both must outlive them.
 */
#include "core/dispatcher.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>

#include <fmt/format.h>

#include "core/task_runtime.hpp"

namespace nubo {

// The map's keys are lower case and its lookup is exact, so the asked name is lowered first. The
// lambda takes unsigned char because std::tolower is undefined for negative values.
std::optional<std::string> Call::header(std::string_view name) const {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = headers.find(lower);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

Reply Reply::json(const Json& value) { return Reply{Kind::Json, json_dump(value)}; }
namespace {

// Binary answers from this size on are moved into the reply in steps.
constexpr std::size_t kStepwiseBinaryBytes = 64u << 20;
// This bounds how much of a large answer exists in both buffers at once. A 70 MiB answer takes
// five steps: four of 16 MiB and one of 6 MiB.
constexpr std::size_t kBinaryStep = 16u << 20;

// Hands the whole pages inside [at, at + length) back to the system: their
// bytes are not needed again. Buffers this large are mappings of their own
// (the allocator maps anything over 32 MiB), so no other data shares them.
void release_pages(std::uint8_t* at, std::size_t length) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The range is rounded inwards, start up and end down, so bytes outside it are never dropped.
  // With 4096-byte pages, at 0x1010 and length 0x3000 give first 0x2000 and end 0x4000: two pages
  // go back. A page that straddles two steps is kept by both.
  std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1);
  std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(at) + length) & ~(page - 1);
  // A range without a whole page can leave end below first, and the unsigned difference would then
  // wrap to a huge length. The result of madvise is ignored, since a failure only keeps the memory
  // longer.
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace

Reply Reply::binary(Bytes bytes) {
  if (bytes.size() < kStepwiseBinaryBytes) return Reply{Kind::Binary, std::string(bytes.begin(), bytes.end())};
  // A large answer (a design file of up to 2 GiB) would otherwise be held
  // twice while it is copied: each step's source pages go back as soon as
  // they are copied, so the answer costs its size once, plus one step.
  std::string body;
  // Reserving the full size keeps append from reallocating, which would hold an old and a new body
  // at the same time.
  body.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += kBinaryStep) {
    std::size_t length = std::min(kBinaryStep, bytes.size() - at);
    body.append(reinterpret_cast<const char*>(bytes.data() + at), length);
    // This must follow the append: released pages of a private mapping read as zeros afterwards,
    // so nothing may read this part of bytes again.
    release_pages(bytes.data() + at, length);
  }
  return Reply{Kind::Binary, std::move(body)};
}
Reply Reply::error(const CommandError& e) { return Reply{Kind::Error, e.to_json_text()}; }
Reply Reply::rejected(std::string text) { return Reply{Kind::Rejected, std::move(text)}; }

void CommandTable::add(std::string name, RunMode mode, Handler handler) {
  // The key is a separate copy because the right side of the assignment is evaluated first, and it
  // moves name away. Adding a name that exists replaces its earlier entry.
  std::string key = name;
  commands_[key] = CommandSpec{std::move(name), mode, std::move(handler)};
}

// The transparent comparator lets a string_view be looked up without building a string. The
// pointer refers to a map node, so it stays valid while other commands are added, as long as the
// table itself lives.
const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : commands_) out.push_back(k);
  return out;
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

namespace {

// Compared with arg_bytes, the length of the JSON text as it arrived, not the memory that the
// parsed object takes.
constexpr std::size_t kFreeOnWorkerBytes = 1 << 20;

// Turns each way a handler can end into a Reply. ArgumentRejection derives from std::exception, so
// its catch must come first or a refusal would be reported as an Internal error.
Reply run_handler(const CommandSpec& spec, Call& call, AppContext& ctx, bool background) {
  try {
    Outcome out = spec.handler(call, ctx);
    if (auto* bytes = std::get_if<Bytes>(&out)) return Reply::binary(std::move(*bytes));
    return Reply::json(std::get<Json>(out));
  } catch (const ArgumentRejection& r) {
    return Reply::rejected(r.text());
  } catch (const CommandError& e) {
    return Reply::error(e);
  } catch (const std::exception& ex) {
    // The flag changes only the wording: a pool task gets the prefix "Background task failed: ",
    // an inline call the bare text. The code is Internal in both cases.
    return Reply::error(background ? background_task_failed(ex.what())
                                   : CommandError(ErrorCode::Internal, ex.what()));
  } catch (...) {
    return Reply::error(background_task_failed("unknown failure"));
  }
}

}  // namespace

// For an unknown name respond is never called, so the caller has to answer the call itself, as
// call_sync does.
bool Dispatcher::dispatch(Call call, Responder respond) {
  const CommandSpec* spec = table_.find(call.name);
  if (!spec) return false;
  if (spec->mode == RunMode::Inline) {
    // The reply goes out before the arguments are freed, so the cleanup below does not delay the
    // answer.
    respond(run_handler(*spec, call, context_, false));
    // Freeing a wide argument object takes a while (a million keys, about
    // 100 ms): a worker frees it, so the thread that dispatched (the window's)
    // does not stall.
    if (call.arg_bytes >= kFreeOnWorkerBytes) {
      // The move leaves call.args null, so nothing large is destroyed on this thread. Copies of
      // the task share one object through the pointer instead of copying the tree.
      blocking_pool().submit([held = std::make_shared<Json>(std::move(call.args))]() mutable { held.reset(); });
    }
    return true;
  }
  AppContext* ctx = &context_;
  // The task outlives this function, so it owns the call. The shared pointer also gives
  // run_handler the mutable Call it needs from a lambda whose captures are const.
  auto shared_call = std::make_shared<Call>(std::move(call));
  blocking_pool().submit([spec, ctx, shared_call, respond = std::move(respond)] {
    respond(run_handler(*spec, *shared_call, *ctx, true));
  });
  return true;
}

// A Task command still runs on a pool worker while this thread waits on the future; for an inline
// command the future is ready before get is reached.
Reply Dispatcher::call_sync(Call call) {
  // Saved now because dispatch takes the call by move, and the refusal below still needs the name.
  std::string name = call.name;
  // A std::function must be copyable and a std::promise is not, hence the shared pointer.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  if (!dispatch(std::move(call), [promise](Reply r) { promise->set_value(std::move(r)); })) {
    return Reply::rejected(command_not_found_text(name));
  }
  return future.get();
}

// ----- arguments -----

const Json* optional_arg(const Call& call, std::string_view key) {
  // Arguments that are not an object count as having no keys. The returned pointer leads into
  // call.args and is valid only while that stays unchanged.
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(std::string(key));
  if (it == call.args.end() || it->is_null()) return nullptr;
  return &*it;
}

// Since optional_arg answers null for both an absent key and a JSON null, a second lookup decides
// which of the two messages applies.
const Json& require_arg(const Call& call, std::string_view key) {
  if (const Json* v = optional_arg(call, key)) return *v;
  if (call.args.is_object() && call.args.contains(std::string(key))) {
    // Present but null: a required value of any type cannot be null.
    throw ArgumentRejection(fmt::format("invalid args `{}` for command `{}`: invalid type: null, expected a value",
                                        key, call.name));
  }
  throw ArgumentRejection(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                                      call.name, call.name, key));
}

// Builds the exception without throwing it; the readers throw the result themselves.
ArgumentRejection wrong_type(const Call& call, std::string_view key, const Json& value, std::string_view expected) {
  return ArgumentRejection(fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected {}", key,
                                       call.name, json_kind_name(value), expected));
}

std::string arg_string(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  if (!v.is_string()) throw wrong_type(call, key, v, "a string");
  return v.get<std::string>();
}

std::optional<std::string> opt_arg_string(const Call& call, std::string_view key) {
  const Json* v = optional_arg(call, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw wrong_type(call, key, *v, "a string");
  return v->get<std::string>();
}

bool arg_bool(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  if (!v.is_boolean()) throw wrong_type(call, key, v, "a boolean");
  return v.get<bool>();
}

std::optional<bool> opt_arg_bool(const Call& call, std::string_view key) {
  const Json* v = optional_arg(call, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) throw wrong_type(call, key, *v, "a boolean");
  return v->get<bool>();
}

std::int64_t arg_int(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  // is_number_integer also holds for unsigned values, so those above INT64_MAX are refused here:
  // 9223372036854775808 would otherwise turn negative. A value stored as floating point is refused
  // even when it is whole.
  if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
    return v.get<std::int64_t>();
  }
  throw wrong_type(call, key, v, "an integer");
}

std::optional<std::int64_t> opt_arg_int(const Call& call, std::string_view key) {
  // Only absent and null give no value; a wrong type or an out-of-range number is still rejected
  // by arg_int.
  if (!optional_arg(call, key)) return std::nullopt;
  return arg_int(call, key);
}

std::uint64_t arg_uint(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // An integer can be stored as signed and still be non-negative, as in a Json built from an int.
  // Such a 5 is accepted, and -1 is refused.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  throw wrong_type(call, key, v, "an unsigned integer");
}

// Integers are accepted too and converted to double, which is exact only up to 2^53:
// 9007199254740993 becomes 9007199254740992.
double arg_number(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  if (!v.is_number()) throw wrong_type(call, key, v, "a number");
  return v.get<double>();
}

std::vector<std::string> arg_string_list(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  if (!v.is_array()) throw wrong_type(call, key, v, "a sequence of strings");
  std::vector<std::string> out;
  for (const auto& item : v) {
    // One item of another type refuses the whole list, and the message names the item's type, not
    // the array's. An empty array gives an empty list.
    if (!item.is_string()) throw wrong_type(call, key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

const Json& arg_object(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  if (!v.is_object()) throw wrong_type(call, key, v, "an object");
  return v;
}

// ----- raw bodies -----

const Bytes& raw_body(const Call& call) {
  // The flag is tested, not the size, so an empty raw body passes. This failure is a CommandError
  // and reaches the front end as an Error reply, unlike the argument readers' refusals.
  if (!call.raw) fail_invalid(fmt::format("{} expects a raw (Uint8Array/ArrayBuffer) body", call.name));
  return call.body;
}

// Decodes percent escapes and copies other characters as they are, so a plus sign stays a plus.
// For example, %C3%A9 becomes the two bytes 195 and 169, the letter é.
std::string parse_export_meta_header(std::string_view value) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Both hex digits must lie inside the text. In "ab%4" the sign is at 2 and the size is 4, so 2
    // + 2 >= 4 fails before any read past the end.
    if (i + 2 >= value.size()) {
      fail_invalid("Malformed percent-encoding in nubo-export");
    }
    int hi = hex(value[i + 1]), lo = hex(value[i + 2]);
    if (hi < 0 || lo < 0) fail_invalid("Malformed percent-encoding in nubo-export");
    out.push_back(static_cast<char>(hi * 16 + lo));
    // Skips the two digits; the loop's own increment then passes the last of the three characters.
    i += 2;
  }
  // Checked only after decoding, because one character may be spread over several escapes.
  if (!is_valid_utf8(out)) fail_invalid("nubo-export header is not UTF-8");
  return out;
}

Json read_export_meta(const Call& call) {
  auto value = call.header("nubo-export");
  if (!value) fail_invalid("Missing the nubo-export request header");
  std::string text = *value;
  for (unsigned char c : text) {
    // A single byte outside printable ASCII and tab discards the whole value, so no part of such a
    // header is parsed.
    if (!((c >= 32 && c <= 126) || c == '\t')) {
      text.clear();
      break;
    }
  }
  std::string decoded = parse_export_meta_header(text);
  JsonParseError err;
  auto meta = parse_json_strict(decoded, &err);
  if (!meta) fail_invalid("Invalid nubo-export header: " + err.message);
  return std::move(*meta);
}

// ----- the table of names -----

const std::vector<KnownCommand>& known_commands() {
  // Built once, on the first call, and kept for the life of the process. The dispatcher goes by
  // the table filled through CommandTable::add, not by this list, so a name here cannot be called,
  // nor its mode take effect, until it is added there.
  static const std::vector<KnownCommand> list = {
      // application core
      {"confirm_quit", RunMode::Inline}, {"get_app_paths", RunMode::Inline}, {"open_external_url", RunMode::Task},
      {"drawing_journal_mark", RunMode::Task}, {"drawing_journal_read", RunMode::Task},
      {"drawing_journal_release", RunMode::Task},
      {"pick_open_paths", RunMode::Task}, {"pick_save_path", RunMode::Task}, {"set_edit_menu", RunMode::Inline},
      {"set_menu_locale", RunMode::Inline},
      {"set_menu_unavailable", RunMode::Inline}, {"set_recent_menu", RunMode::Inline},
      {"take_pending_open_files", RunMode::Inline},
      // projects
      {"check_modified_originals", RunMode::Task}, {"load_nubo_project", RunMode::Task},
      {"project_duplicate", RunMode::Task}, {"project_folder_create", RunMode::Task},
      {"project_folder_delete", RunMode::Task}, {"project_folder_rename", RunMode::Task},
      {"project_library_forget", RunMode::Task}, {"project_library_list", RunMode::Task},
      {"project_library_move_to_folder", RunMode::Task}, {"project_library_register", RunMode::Task},
      {"project_library_reset_corrupt_index", RunMode::Task}, {"project_library_set_thumbnail", RunMode::Task},
      {"project_list_backups", RunMode::Task}, {"project_move_to_trash", RunMode::Task},
      {"project_package_begin", RunMode::Task}, {"project_package_cancel", RunMode::Task},
      {"project_package_copy_file", RunMode::Task}, {"project_package_inspect", RunMode::Task},
      {"project_package_write_project", RunMode::Task}, {"project_read_embedded", RunMode::Task},
      {"project_rename", RunMode::Task}, {"project_reveal_in_finder", RunMode::Task},
      {"project_write_backup", RunMode::Task}, {"save_nubo_project", RunMode::Task},
      // photo import, imaging and vision
      {"cancel_photo_import", RunMode::Inline}, {"compute_reference_color_match", RunMode::Task},
      {"create_photo_proxies", RunMode::Task}, {"detect_face_and_saliency", RunMode::Task},
      {"expand_photo_paths", RunMode::Task}, {"extract_subject_cutout", RunMode::Task},
      {"photo_work_usage", RunMode::Task},
      {"prepare_subject_mask", RunMode::Task}, {"recognize_text_in_image", RunMode::Task},
      // export
      {"export_begin", RunMode::Task}, {"export_build_pdf", RunMode::Task}, {"export_cancel", RunMode::Task},
      {"export_finish", RunMode::Task}, {"export_page_begin", RunMode::Task},
      {"export_page_rows", RunMode::Task}, {"export_page_write", RunMode::Task},
      {"export_sources_clear", RunMode::Task},
      {"export_write_file", RunMode::Task}, {"export_write_file_chunk", RunMode::Task},
      {"export_write_image", RunMode::Task}, {"prepare_export_image", RunMode::Task},
      {"reveal_in_finder", RunMode::Task}, {"slideshow_stage_audio", RunMode::Task},
      {"video_export_begin", RunMode::Task}, {"video_export_cancel", RunMode::Task},
      {"video_export_finish", RunMode::Task}, {"video_export_write_frame", RunMode::Task},
      // user library
      {"font_import_files", RunMode::Task}, {"open_in_photoshop", RunMode::Task},
      {"read_design_file", RunMode::Task}, {"read_font_file", RunMode::Task},
      {"scan_system_and_custom_fonts", RunMode::Task}, {"user_asset_delete", RunMode::Task},
      {"user_asset_import", RunMode::Task}, {"user_asset_list", RunMode::Task},
      {"user_asset_rename", RunMode::Task}, {"user_asset_save_generated", RunMode::Task},
      {"user_library_reset_corrupt_index", RunMode::Task}, {"user_template_delete", RunMode::Task},
      {"user_template_export_archive", RunMode::Task}, {"user_template_import_archive", RunMode::Task},
      {"user_template_list", RunMode::Task}, {"user_template_load", RunMode::Task},
      {"user_template_rename", RunMode::Task}, {"user_template_save", RunMode::Task},
      {"user_template_set_group", RunMode::Task}, {"user_template_write_file", RunMode::Task},
      // AI assistants and credits
      {"ai_bridge_job_cancel", RunMode::Task}, {"ai_bridge_job_poll", RunMode::Task},
      {"ai_bridge_job_start", RunMode::Task}, {"ai_bridge_pair", RunMode::Task},
      {"ai_bridge_pairing", RunMode::Task}, {"ai_bridge_status", RunMode::Task},
      {"ai_bridge_unpair", RunMode::Task}, {"ai_cli_cancel", RunMode::Inline}, {"ai_cli_detect", RunMode::Task},
      {"ai_cli_run", RunMode::Task}, {"ai_credits_fetch_qr", RunMode::Task}, {"ai_credits_status", RunMode::Task},
      {"ai_credits_topup", RunMode::Task}, {"ai_credits_topup_status", RunMode::Task},
      {"ai_gemini_generate", RunMode::Task}, {"ai_proxy_run", RunMode::Task},
      {"project_stage_generated", RunMode::Task},
      // updates, telemetry and secure store
      {"secure_store_delete", RunMode::Task}, {"secure_store_has", RunMode::Task},
      {"secure_store_set", RunMode::Task}, {"telemetry_record_usage", RunMode::Task},
      {"telemetry_set_enabled", RunMode::Task}, {"updater_check", RunMode::Task},
      {"updater_install", RunMode::Task},
  };
  return list;
}

}  // namespace nubo
