// A certificate authority made by openssl for one test, and server
// certificates it signs, so that fake servers on 127.0.0.1 speak https that
// the program verifies (SSL_CERT_FILE names the CA).
#pragma once

#include <string>

#include "core/tool_runner.hpp"
#include "temp_dir.hpp"

namespace nubo::testing {

struct ServerCertificate {
  std::string cert_file;  // PEM chain
  std::string key_file;   // PEM key
};

class TestCa {
 public:
  TestCa() {
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=Nubo Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign");
  }

  // The CA's certificate (what SSL_CERT_FILE names in the tests).
  std::string ca_file() const { return (dir_ / "ca.pem").string(); }

  // A server certificate named `name` for the subjectAltName `san` ("IP:127.0.0.1", "DNS:host.test").
  ServerCertificate issue(const std::string& name, const std::string& san = "IP:127.0.0.1") {
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key -out " + name +
        ".csr -subj '/CN=" + name + "' && printf 'subjectAltName=%s\\nbasicConstraints=CA:FALSE\\n"
        "extendedKeyUsage=serverAuth\\n' '" + san + "' > " + name + ".ext && openssl x509 -req -in " + name +
        ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " + name + ".pem -days 2 -extfile " + name + ".ext");
    return ServerCertificate{(dir_ / (name + ".pem")).string(), (dir_ / (name + ".key")).string()};
  }

 private:
  void run(const std::string& script) {
    ToolOutput out = run_tool_with_timeout(
        ToolCommand{"bash", {"-c", "set -e; cd '" + dir_.path().string() + "'; " + script}}, 60,
        "openssl");
    if (!out.status.success()) throw std::runtime_error("openssl failed: " + out.stderr_bytes);
  }

  TempDir dir_;
};

}  // namespace nubo::testing
