/*
 * Reads, writes and deletes single secrets with blocking libsecret calls, and checks a typed
 * secret without touching the keyring. Reading and the existence test share one lookup and differ
 * in what they do with its value; writing opens the service itself, so that it can search first
 * and then update or add. What libsecret hands out goes into owning pointers, so a throw releases
 * it. A failure reported by libsecret becomes a CommandError with the Keychain code, while a
 * refused typed secret goes through fail_invalid.
 */
#include "secure_store/secure_store.hpp"

#include <libsecret/secret.h>

#include <memory>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"

namespace nubo {

namespace {

// Matched by the two attributes only (not by the schema name), so items that
// another client wrote with the same service and account are found.
const SecretSchema* schema() {
  // Static, since the callers hand out a pointer to it. The entry with the null name ends the
  // attribute list.
  static const SecretSchema s = {
      "com.nubo.album.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &s;
}

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ObjectDeleter {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashTableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ItemListDeleter {
  // A search result owns a reference to each item, so the items are released together with the
  // list's links.
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

// "<code> (<reason>)"
std::string status_text(const GError* error) {
  // A call can report failure without setting an error; -1 keeps the message in the same form
  // then.
  if (!error) return "-1 (no reason given)";
  return fmt::format("{} ({})", error->code, error->message ? error->message : "no reason given");
}

// The item's value: none when absent; throws "Keychain read failed".
std::unique_ptr<SecretValue, ValueDeleter> lookup(std::string_view item) {
  std::string account(item);
  GError* raw_error = nullptr;
  // The temporary string gives a terminated copy of the service name and lives until the call
  // returns. The closing nullptr ends the list of attribute pairs.
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &raw_error, "service",
                                                          std::string(kSecureStoreService).c_str(), "account",
                                                          account.c_str(), nullptr);
  std::unique_ptr<GError, ErrorDeleter> error(raw_error);
  if (error) {
    // The value has no owner yet here, so it is released by hand before the throw.
    if (value) secret_value_unref(value);
    throw CommandError(ErrorCode::Keychain, "Keychain read failed: " + status_text(error.get()));
  }
  return std::unique_ptr<SecretValue, ValueDeleter>(value);
}

}  // namespace

std::optional<std::string> secure_store_read(std::string_view item) {
  auto value = lookup(item);
  if (!value) return std::nullopt;
  // The length comes from the service, so a zero byte inside the secret does not cut the text. An
  // item without data gives an empty string, while a missing item gives nullopt.
  gsize size = 0;
  const gchar* data = secret_value_get(value.get(), &size);
  std::string text(data ? data : "", data ? size : 0);
  if (!is_valid_utf8(text)) throw CommandError(ErrorCode::Keychain, "Stored secret is not UTF-8");
  return text;
}

bool secure_store_exists(std::string_view item) { return lookup(item) != nullptr; }

void secure_store_write(std::string_view item, std::string_view bytes) {
  std::string account(item);
  std::string label = "Nubo Album: " + account;
  // Bytes that are not UTF-8 are stored too, marked as binary, but secure_store_read will refuse
  // them later.
  const char* type = is_valid_utf8(bytes) ? "text/plain" : "application/octet-stream";
  std::unique_ptr<SecretValue, ValueDeleter> value(
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), type));
  // Takes over the GError and copies its message into the exception before freeing it. Null is
  // accepted.
  auto failed = [](GError* raw) {
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    return CommandError(ErrorCode::Keychain, "Keychain write failed: " + status_text(error.get()));
  };
  GError* error = nullptr;
  std::unique_ptr<SecretService, ObjectDeleter> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service || error) throw failed(error);
  std::unique_ptr<GHashTable, HashTableDeleter> attributes(secret_attributes_build(
      schema(), "service", std::string(kSecureStoreService).c_str(), "account", account.c_str(), nullptr));

  // Items that match by service and account get the new data, whoever wrote
  // them (another client may have stored one under its own schema name);
  // without one, a new item is added.
  GList* found = secret_service_search_sync(service.get(), schema(), attributes.get(),
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                            nullptr, &error);
  // A null list is also the normal answer when nothing matches, so the error alone tells a
  // failure.
  if (error) throw failed(error);
  std::unique_ptr<GList, ItemListDeleter> items(found);
  for (GList* l = found; l; l = l->next) {
    // The first failure stops the loop. With three matches and a failure on the second, the first
    // already holds the new data and the third keeps the old.
    if (!secret_item_set_secret_sync(SECRET_ITEM(l->data), value.get(), nullptr, &error) || error) throw failed(error);
  }
  if (found) return;
  // The label is for display and takes no part in matching, which goes by the attributes.
  if (!secret_service_store_sync(service.get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 value.get(), nullptr, &error) ||
      error) {
    throw failed(error);
  }
}

bool secure_store_erase(std::string_view item) {
  std::string account(item);
  GError* raw_error = nullptr;
  gboolean deleted = secret_password_clear_sync(schema(), nullptr, &raw_error, "service",
                                                std::string(kSecureStoreService).c_str(), "account", account.c_str(),
                                                nullptr);
  std::unique_ptr<GError, ErrorDeleter> error(raw_error);
  if (error) throw CommandError(ErrorCode::Keychain, "Keychain delete failed: " + status_text(error.get()));
  // FALSE without an error means that nothing matched, which is not a failure.
  return deleted != FALSE;
}

std::string check_secret_value(std::string_view value) {
  std::string secret = trim_unicode(value);
  if (secret.empty()) fail_invalid("Secret must not be empty");
  // Counts bytes after trimming, not characters: 4096 ASCII letters fit, but only 1365 letters of
  // three bytes each.
  if (secret.size() > kSecretMaxBytes) fail_invalid("Secret is too long");
  // Steps by code point, because bytes 0x80 to 0x9F also occur inside ordinary letters. U+00C0 is
  // stored as C3 80: read whole it passes, while its second byte alone would look like a control
  // character.
  for (std::size_t i = 0; i < secret.size();) {
    std::size_t len = 1;
    char32_t cp = code_point_at(secret, i, &len);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) fail_invalid("Secret contains control characters");
    i += len;
  }
  return secret;
}

}  // namespace nubo
