// Secrets of the program in the desktop's keyring (the Secret Service, through
// libsecret): the Gemini API key, the AI bridge pairing, the account session.
//
// An item is identified by the service "com.nubo.album" and the account = the
// item name, nothing else, so an item written by secret-tool with those two
// attributes is found too. The store keeps nothing in memory: every call goes
// to the Secret Service, and a change is seen by the next read anywhere.
//
// Every call blocks (it may even wait for the user to unlock the keyring):
// call it from a blocking-pool task or a thread of its own, never from the
// main thread. Without a Secret Service every call fails with "keychain"; a
// secret is then written nowhere else.
//
// Failures carry "<status>": the GError code of the failure as a signed
// decimal, then the service's reason in brackets, for example
// "Keychain write failed: 2 (Cannot autolaunch D-Bus without X11 $DISPLAY)".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>


namespace nubo {

inline constexpr std::string_view kSecureStoreService = "com.nubo.album";

// Item names of the program.
inline constexpr std::string_view kGeminiApiKeyItem = "gemini-api-key";
inline constexpr std::string_view kAiBridgePairingItem = "mac-ai-bridge-pairing";
inline constexpr std::string_view kAccountSessionItem = "account-session";

inline constexpr std::size_t kSecretMaxBytes = 4096;

// The item's data as text, unchanged; none when there is no such item.
// Fails with "keychain": "Keychain read failed: <status>", or
// "Stored secret is not UTF-8".
std::optional<std::string> secure_store_read(std::string_view item);

// Creates the item or replaces its data. Fails with "keychain":
// "Keychain write failed: <status>".
void secure_store_write(std::string_view item, std::string_view bytes);

// True when an item was deleted, false when there was none. Fails with
// "keychain": "Keychain delete failed: <status>".
bool secure_store_erase(std::string_view item);

// True when the item exists, whatever its data (it is not decoded). Fails
// with "keychain": "Keychain read failed: <status>".
bool secure_store_exists(std::string_view item);

// The rules of a secret that the user types: trimmed, 1 to 4096 bytes, no
// control character inside. Answers the trimmed text; throws invalid_argument
// "Secret must not be empty", "Secret is too long" or
// "Secret contains control characters".
std::string check_secret_value(std::string_view value);

}  // namespace nubo
