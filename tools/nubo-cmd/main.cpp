// nubo-cmd: runs the program's own setup (folders, stores; no window) and
// calls the dispatcher, one call or a script of calls in one process.
//
//   nubo-cmd [--grant PATH[:w]]... <command> '<json>' [--body FILE] [--header k:v]...
//   nubo-cmd [--grant PATH[:w]]... --script FILE|-
//   nubo-cmd --commands        # the names of the command table, one per line
//
// A script holds one JSON object per line: {"command", "args", "bodyFile"?, "headers"?}.
// "$N.key" inside a string of "args" or "headers" is replaced by that key of
// the N-th call's result (1-based); also inside percent-encoded header values.
// Output: one line per call ("result: ...", "error: ...", "rejected: ...") and
// one line per event ("event: <name> <payload>"). A binary answer is shown as
// {"binaryBytes": <size>, "sha256": "<64 hex digits>"}; with --binary-hex it also
// carries the bytes themselves as "hex" (lower-case), for callers that check them.
//
// NUBO_RELEASE_PUBLIC_KEY (64 hex digits) replaces the release key that update
// manifests are checked against (a test's key); the program never reads it.
// NUBO_ACCOUNT_ORIGIN points the account server elsewhere (an https origin, or
// http://127.0.0.1:PORT for a fake server); NUBO_GEMINI_ORIGIN and
// NUBO_PAYMENT_QR_ORIGIN point the Gemini API and the payment QR service
// elsewhere (https origins only, 127.0.0.1 with a port allowed). The program
// itself never reads them.
// Before it exits the tool waits for the usage uploads that its calls started.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "account_api/account_api.hpp"
#include "app/app.hpp"
#include "core/dispatcher.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/path_grants.hpp"
#include "release_trust/release_key.hpp"
#include "usage_telemetry/upload_worker.hpp"

using namespace nubo;

namespace {

std::mutex g_out;
bool g_binary_hex = false;

void print_line(const std::string& line) {
  std::lock_guard lock(g_out);
  std::cout << line << std::endl;
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

// The value of result N's key as text for substitution.
std::string lookup(const std::vector<Json>& results, std::size_t n, const std::string& key) {
  if (n == 0 || n > results.size()) return "";
  const Json& r = results[n - 1];
  if (!r.is_object() || !r.contains(key)) return "";
  const Json& v = r[key];
  return v.is_string() ? v.get<std::string>() : json_dump(v);
}

// Replaces "$N.key" (plain) and "%24N.key" (percent-encoded, value encoded too).
std::string substitute(const std::string& s, const std::vector<Json>& results) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool encoded = s.compare(i, 3, "%24") == 0;
    if (s[i] == '$' || encoded) {
      std::size_t j = i + (encoded ? 3 : 1);
      std::size_t digits = j;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j > digits && j < s.size() && s[j] == '.') {
        std::size_t k = j + 1;
        while (k < s.size() && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_')) ++k;
        if (k > j + 1) {
          std::string value = lookup(results, std::stoul(s.substr(digits, j - digits)), s.substr(j + 1, k - j - 1));
          out += encoded ? percent_encode_component(value) : value;
          i = k;
          continue;
        }
      }
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

Json substitute_json(const Json& v, const std::vector<Json>& results) {
  if (v.is_string()) return substitute(v.get<std::string>(), results);
  if (v.is_array() || v.is_object()) {
    Json copy = v;
    for (auto& item : copy) item = substitute_json(item, results);
    return copy;
  }
  return v;
}

struct Invocation {
  std::string command;
  Json args = Json::object();
  std::string body_file;
  bool has_body = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

// `keep`: later calls of a script may refer to this result (a single call skips parsing it again).
int run(Dispatcher& dispatcher, const Invocation& inv, std::vector<Json>& results, bool keep = true) {
  Call call;
  call.name = inv.command;
  call.args = substitute_json(inv.args, results);
  if (inv.has_body) {
    std::string bytes;
    if (!read_file(inv.body_file, &bytes)) {
      print_line("failed: cannot read body file " + inv.body_file);
      results.push_back(Json());
      return 2;
    }
    call.raw = true;
    call.body.assign(bytes.begin(), bytes.end());
  }
  for (const auto& [k, v] : inv.headers) {
    std::string name = k;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    call.headers[name] = substitute(v, results);
  }
  Reply reply = dispatcher.call_sync(std::move(call));
  switch (reply.kind) {
    case Reply::Kind::Json: {
      print_line("result: " + reply.body);
      auto parsed = keep ? parse_json_strict(reply.body) : std::nullopt;
      results.push_back(parsed ? std::move(*parsed) : Json());
      return 0;
    }
    case Reply::Kind::Binary: {
      Json info = Json::object();
      info["binaryBytes"] = reply.body.size();
      info["sha256"] = sha256_hex(reply.body);
      if (g_binary_hex) info["hex"] = to_hex_lower(reply.body);
      print_line("result: " + json_dump(info));
      results.push_back(info);
      return 0;
    }
    case Reply::Kind::Error:
      print_line("error: " + reply.body);
      results.push_back(Json());
      return 1;
    case Reply::Kind::Rejected:
      print_line("rejected: " + reply.body);
      results.push_back(Json());
      return 1;
  }
  return 1;
}

int usage() {
  std::cerr << "usage: nubo-cmd [--grant PATH[:w]]... [--binary-hex] <command> '<json>' [--body FILE] [--header k:v]...\n"
               "       nubo-cmd [--grant PATH[:w]]... [--binary-hex] --script FILE|-\n"
               "       nubo-cmd --commands\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--commands") {
    for (const auto& known : known_commands()) std::cout << known.name << "\n";
    return 0;
  }
  std::vector<std::pair<std::string, bool>> grants;
  std::string script;
  Invocation single;
  bool have_command = false, have_json = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--grant" && i + 1 < args.size()) {
      std::string p = args[++i];
      bool w = p.size() > 2 && p.compare(p.size() - 2, 2, ":w") == 0;
      if (w) p.resize(p.size() - 2);
      grants.emplace_back(p, w);
    } else if (a == "--binary-hex") {
      g_binary_hex = true;
    } else if (a == "--script" && i + 1 < args.size()) {
      script = args[++i];
    } else if (a == "--body" && i + 1 < args.size()) {
      single.body_file = args[++i];
      single.has_body = true;
    } else if (a == "--header" && i + 1 < args.size()) {
      std::string h = args[++i];
      auto colon = h.find(':');
      if (colon == std::string::npos) return usage();
      single.headers.emplace_back(h.substr(0, colon), h.substr(colon + 1));
    } else if (!have_command) {
      single.command = a;
      have_command = true;
    } else if (!have_json) {
      JsonParseError err;
      auto parsed = parse_json_strict(a, &err);
      if (!parsed) {
        std::cerr << "nubo-cmd: the arguments are not JSON: " << err.message << "\n";
        return 2;
      }
      single.args = *parsed;
      have_json = true;
    } else {
      return usage();
    }
  }
  if (script.empty() && !have_command) return usage();

  SetupOptions options;
  if (const char* key = std::getenv("NUBO_RELEASE_PUBLIC_KEY"); key && *key) {
    auto parsed = parse_hex_key32(key);
    if (!std::holds_alternative<Ed25519PublicKey>(parsed) || !is_valid_ed25519_key(std::get<Ed25519PublicKey>(parsed))) {
      std::cerr << "nubo-cmd: NUBO_RELEASE_PUBLIC_KEY must be an Ed25519 public key as 64 hex digits\n";
      return 2;
    }
    set_release_public_key_for_tool(std::get<Ed25519PublicKey>(parsed));
  }
  if (const char* origin = std::getenv("NUBO_ACCOUNT_ORIGIN"); origin && *origin) {
    if (!is_account_origin(origin)) {
      std::cerr << "nubo-cmd: NUBO_ACCOUNT_ORIGIN must be https://HOST[:PORT] or http://127.0.0.1:PORT\n";
      return 2;
    }
    options.account_origin = origin;
  }
  for (auto [name, slot] : {std::pair{"NUBO_GEMINI_ORIGIN", &options.gemini_origin},
                            std::pair{"NUBO_PAYMENT_QR_ORIGIN", &options.payment_qr_origin}}) {
    const char* origin = std::getenv(name);
    if (!origin || !*origin) continue;
    if (std::string_view(origin).rfind("https://", 0) != 0 || !is_account_origin(origin)) {
      std::cerr << "nubo-cmd: " << name << " must be https://HOST[:PORT]\n";
      return 2;
    }
    *slot = origin;
  }
  std::unique_ptr<CoreApp> app;
  try {
    app = build_core_app(options);
  } catch (const CommandError& e) {
    std::cerr << "error while building Nubo Album: " << e.display() << "\n";
    return 3;
  }
  app->context.set_event_sink([](const std::string& name, const std::string& payload) {
    print_line("event: " + name + " " + payload);
  });
  auto grant_set = app->context.try_state<GrantSet>();
  for (const auto& [path, writable] : grants) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) grant_set->grant_folder(path, writable);
    else grant_set->grant_file(path, writable);
  }

  // Usage uploads run on threads of their own; let them finish (each is bounded).
  auto finish = [&](int status) {
    wait_for_usage_passes(app->context, std::chrono::minutes(3));
    return status;
  };
  std::vector<Json> results;
  if (script.empty()) return finish(run(*app->dispatcher, single, results, false));

  std::ifstream file;
  std::istream* in = &std::cin;
  if (script != "-") {
    file.open(script);
    if (!file) {
      std::cerr << "nubo-cmd: cannot read " << script << "\n";
      return finish(2);
    }
    in = &file;
  }
  int status = 0;
  std::string line;
  while (std::getline(*in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    JsonParseError err;
    auto parsed = parse_json_strict(line, &err);
    if (!parsed || !parsed->is_object() || !parsed->contains("command") || !(*parsed)["command"].is_string()) {
      print_line("failed: a script line is not {\"command\", \"args\"}: " + line);
      results.push_back(Json());
      status = 2;
      continue;
    }
    Invocation inv;
    inv.command = (*parsed)["command"].get<std::string>();
    if (parsed->contains("args")) inv.args = (*parsed)["args"];
    if (parsed->contains("bodyFile") && (*parsed)["bodyFile"].is_string()) {
      inv.body_file = substitute((*parsed)["bodyFile"].get<std::string>(), results);
      inv.has_body = true;
    }
    if (parsed->contains("headers") && (*parsed)["headers"].is_object()) {
      for (const auto& [k, v] : (*parsed)["headers"].items()) {
        inv.headers.emplace_back(k, v.is_string() ? v.get<std::string>() : json_dump(v));
      }
    }
    if (run(*app->dispatcher, inv, results) != 0 && status == 0) status = 1;
  }
  return finish(status);
}
