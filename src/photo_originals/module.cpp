// The photo originals area: checking whether the originals of an album's
// photos are still there and unchanged.
#include <fmt/format.h>

#include "app/module.hpp"
#include "photo_originals/originals_check.hpp"

namespace nubo {

namespace {

constexpr const char* kAssets = "assets";

// Text arguments are all reported under the "assets" argument, whichever item or field was at
// fault.
[[noreturn]] void reject(const Call& call, const std::string& why) {
  throw ArgumentRejection(fmt::format("invalid args `{}` for command `{}`: {}", kAssets, call.name, why));
}

// A JSON integer from 0 up; anything else (null, negative, fractional, text) is refused.
std::uint64_t unsigned_field(const Call& call, const Json& value) {
  // A Json built from a signed integer can hold 5 without being flagged unsigned, so both kinds
  // are tested. A -1 ends in reject, which quotes the number, while 1.5 or a text falls through to
  // wrong_type.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    if (value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    reject(call, fmt::format("invalid value: integer `{}`, expected u64", value.get<std::int64_t>()));
  }
  throw wrong_type(call, kAssets, value, "u64");
}

std::string text_field(const Call& call, const Json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end()) reject(call, fmt::format("missing field `{}`", key));
  if (!it->is_string()) throw wrong_type(call, kAssets, *it, "a string");
  return it->get<std::string>();
}

// The whole list is checked before a file is looked at, so one malformed item fails the call with
// no partial answer. An empty array is valid and gives an empty list.
std::vector<TrackedOriginal> tracked_originals(const Call& call) {
  const Json& list = require_arg(call, kAssets);
  if (!list.is_array()) throw wrong_type(call, kAssets, list, "a sequence");
  std::vector<TrackedOriginal> out;
  out.reserve(list.size());
  for (const Json& item : list) {
    if (!item.is_object()) throw wrong_type(call, kAssets, item, "struct TrackedOriginal");
    TrackedOriginal t;
    t.asset_id = text_field(call, item, "assetId");
    t.original_path = text_field(call, item, "originalPath");
    // A null size counts as unknown, the same as an absent one. The time below differs: absent
    // leaves it at 0, but null reaches unsigned_field and is refused.
    if (auto it = item.find("knownFileSizeBytes"); it != item.end() && !it->is_null()) {
      t.known_size = unsigned_field(call, *it);
    }
    if (auto it = item.find("knownLastModifiedMs"); it != item.end()) t.known_modified_ms = unsigned_field(call, *it);
    out.push_back(std::move(t));
  }
  return out;
}

// Answers one entry per item, in the order given. A lost original is an entry with the status
// "missing", not an error.
Outcome check_modified_originals(Call& call, AppContext& ctx) {
  std::vector<TrackedOriginal> originals = tracked_originals(call);
  auto grants = ctx.state<GrantSet>("grants");
  Json out = Json::array();
  for (const auto& original : originals) {
    out.push_back(original_status_json(original, check_original(*grants, original)));
  }
  return out;
}

void register_commands(CommandTable& table) {
  table.add("check_modified_originals", RunMode::Task, check_modified_originals);
}

}  // namespace

// A const object at namespace scope has internal linkage by default; extern lets other source
// files link to it.
extern const Module kPhotoOriginalsModule{"photo_originals", nullptr, register_commands};

}  // namespace nubo
