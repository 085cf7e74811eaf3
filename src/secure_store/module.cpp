// The secure store's commands. The front end can store the Gemini key, ask
// whether it is there and delete it; it can never read a secret back.
#include <fmt/format.h>

#include "app/module.hpp"
#include "secure_store/secure_store.hpp"

namespace nubo {

namespace {

// The keys the front end may name, and the items they stand for.
std::string_view item_for_key(const Call& call) {
  const Json& key = require_arg(call, "key");
  if (!key.is_string()) throw wrong_type(call, "key", key, "a string");
  const std::string& name = key.get_ref<const std::string&>();
  if (name == "geminiApiKey") return kGeminiApiKeyItem;
  throw ArgumentRejection(fmt::format(
      "invalid args `key` for command `{}`: unknown variant `{}`, expected `geminiApiKey`", call.name, name));
}

void register_commands(CommandTable& t) {
  t.add("secure_store_set", RunMode::Task, [](Call& call, AppContext&) -> Outcome {
    std::string_view item = item_for_key(call);
    std::string secret = check_secret_value(arg_string(call, "value"));
    secure_store_write(item, secret);
    return Json(nullptr);
  });
  t.add("secure_store_has", RunMode::Task,
        [](Call& call, AppContext&) -> Outcome { return Json(secure_store_exists(item_for_key(call))); });
  t.add("secure_store_delete", RunMode::Task,
        [](Call& call, AppContext&) -> Outcome { return Json(secure_store_erase(item_for_key(call))); });
}

}  // namespace

extern const Module kSecureStoreModule{"secure_store", nullptr, register_commands};

}  // namespace nubo
