// The update manifest and the package download against fake update servers
// on 127.0.0.1: statuses, size limits, keys, TLS trust, progress, and every
// way a download can go wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/helpers.hpp"
#include "error_of.hpp"
#include "fake_http.hpp"
#include "hostile_answers.hpp"
#include "ota/fetch.hpp"
#include "ota_test_support.hpp"

using namespace nubo;
using namespace nubo::ota_testing;
using nubo::testing::error_of;
using nubo::testing::FakeHttpServer;

namespace {

// Manifests signed here verify against signer().key in every test of this group, as the pair is
// created once. It is left alive until the process ends.
TestSigner& signer() {
  static TestSigner* s = new TestSigner();
  return *s;
}

// The client is given only the base URL, so the platform target and the file name in this path are
// what it has to add by itself.
std::string manifest_path() { return "/v2/album/updates/" + std::string(ota_platform_target()) + "/latest.json"; }

// Sets a variable for the whole process, replacing any value, and removes it when the scope ends.
// It is removed, not put back to what it was before.
struct EnvVar {
  std::string name;
  EnvVar(std::string n, const std::string& value) : name(std::move(n)) { ::setenv(name.c_str(), value.c_str(), 1); }
  ~EnvVar() { ::unsetenv(name.c_str()); }
};

TEST(UpdateNetwork, ManifestStatusesLimitsAndKeys) {
  std::string body;
  int status = 200;
  // The handler reads body and status by reference, so the test changes the answer by assigning to
  // them between fetches, with no new server.
  FakeHttpServer server([&](const httplib::Request& req, httplib::Response& res) {
    // A client that asked for a wrong path would get 404 and already fail the first fetch.
    res.status = req.path == manifest_path() ? status : 404;
    res.set_content(body, "application/json");
  });
  std::string base = server.origin() + "/v2/album/updates/";
  // The port is known only once the server runs, and package URLs must lie under the base, so the
  // manifest is built after the server.
  body = signer().envelope(json_dump(valid_manifest(base)));
  EXPECT_EQ(fetch_update_manifest(base, signer().key).version, "0.4.0");

  status = 404;
  CommandError e = error_of([&] { fetch_update_manifest(base, signer().key); });
  // Only 404 means that nothing has been published; the 500 below counts as a server that cannot
  // be reached.
  EXPECT_EQ(e, CommandError(ErrorCode::NotFound, "No update manifest published yet"));
  status = 500;
  e = error_of([&] { fetch_update_manifest(base, signer().key); });
  EXPECT_EQ(e, CommandError(ErrorCode::Unreachable, "Cannot reach update server: HTTP status 500"));

  status = 200;
  body = std::string(65536, ' ');
  // The braces replace two spaces, so the body stays at 65536 bytes and is valid JSON. The
  // complaint about a missing field shows that it was read whole and parsed; one more space then
  // brings the size error instead.
  body.replace(0, 2, "{}");
  e = error_of([&] { fetch_update_manifest(base, signer().key); });
  EXPECT_EQ(e.message(), "Malformed update manifest: envelope: missing field `payload`") << "65,536 bytes are read";
  body += " ";
  e = error_of([&] { fetch_update_manifest(base, signer().key); });
  EXPECT_EQ(e, CommandError(ErrorCode::InvalidArgument, "Update manifest exceeds size limit"));

  TestSigner other;
  body = other.envelope(json_dump(valid_manifest(base)));
  e = error_of([&] { fetch_update_manifest(base, signer().key); });
  EXPECT_EQ(e.message(), "Untrusted update manifest: manifest signature verification failed");

  // Nothing listens on this port, so the connection itself fails. The text after the prefix comes
  // from lower layers and is not compared in full.
  std::string closed = "http://127.0.0.1:" + std::to_string(nubo::testing::closed_loopback_port()) + "/v2/album/updates/";
  e = error_of([&] { fetch_update_manifest(closed, signer().key); });
  EXPECT_EQ(e.code(), ErrorCode::Unreachable);
  // rfind with position 0 can match only at the start, so a result of 0 means that the message
  // begins with this text.
  EXPECT_EQ(e.message().rfind("Cannot reach update server: ", 0), 0u) << e.message();
}

TEST(UpdateNetwork, HostileManifestAnswersEndWithinTheLimitAndBoundedMemory) {
  using namespace nubo::testing;
  for (const auto& h : hostile_answers()) {
    SCOPED_TRACE(h.name);
    ScriptedHttpServer server({h.reply});
    std::string base = server.origin() + "/v2/album/updates/";
    // A placeholder, since the real error is assigned inside the measured lambda.
    CommandError e(ErrorCode::Internal, "no error");
    // Two seconds are passed as the limit, so the stalling server does not hold up the test for
    // long.
    MeasuredWork m = measure_work([&] { e = error_of([&] { fetch_update_manifest(base, signer().key, std::chrono::seconds(2)); }); });
    switch (h.kind) {
      case Hostile::StallsMidBody:
        // A stall after the head is the 15 s limit running out, not a read failure.
        EXPECT_EQ(e.code(), ErrorCode::Unreachable);
        EXPECT_EQ(e.message().rfind("Cannot reach update server: ", 0), 0u) << e.message();
        // Shows that the client waited for its limit instead of giving up at once; half a second
        // is left as tolerance.
        EXPECT_GE(m.seconds, 1.5);
        break;
      case Hostile::HundredMegabytes:
        // The size error, along with the memory bound below, shows that reading stops at the limit
        // and the whole body is not collected first.
        EXPECT_EQ(e, CommandError(ErrorCode::InvalidArgument, "Update manifest exceeds size limit"));
        break;
      case Hostile::NotJson:
        EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
        EXPECT_EQ(e.message().rfind("Malformed update manifest: ", 0), 0u) << e.message();
        break;
      case Hostile::Nested10000:
        EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
        EXPECT_NE(e.message().find("nesting deeper than 512 levels"), std::string::npos) << e.message();
        break;
    }
    EXPECT_LT(m.seconds, 10.0);
    // The growth is optional, so the memory check is skipped when there is no measurement.
    if (m.peak_growth) {
      EXPECT_LT(*m.peak_growth, kHostileMemoryBound);
    }
  }
}

TEST(UpdateNetwork, SelfSignedServerIsTrustedOnlyThroughSslCertFile) {
  SelfSigned tls;
  std::string body;
  FakeHttpServer server([&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); },
                        tls.cert, tls.key);
  std::string base = server.origin("https") + "/v2/album/updates/";
  body = signer().envelope(json_dump(valid_manifest(base)));
  CommandError e = error_of([&] { fetch_update_manifest(base, signer().key); });
  EXPECT_EQ(e.code(), ErrorCode::Unreachable) << e.message();
  // The TLS handshake fails before any HTTP request is sent, so the handler is not reached.
  EXPECT_EQ(server.request_count(), 0u) << "nothing was asked of an untrusted server";
  // Set only after the first fetch has failed, and kept until the test ends. The next fetch has to
  // pick it up, so the trusted certificates may not be fixed by the earlier attempt.
  EnvVar trust("SSL_CERT_FILE", tls.cert);
  EXPECT_EQ(fetch_update_manifest(base, signer().key).product, "nubo-album");
}

// Holds one download's folder and the progress events it reported, in order. The sink keeps a
// pointer to this object, so the object must stay in place until the download has finished.
struct Download {
  TempFolder dir;
  std::string bytes = noise_bytes(700000, 3);
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> events;
  ProgressSink sink() {
    // The phase arrives as a view, so it is copied into a string that stays valid after the call.
    return [this](std::string_view p, std::uint64_t d, std::uint64_t t) { events.emplace_back(std::string(p), d, t); };
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& [p, d, t] : events) out.push_back(p);
    return out;
  }
};

TEST(UpdateNetwork, DownloadChecksLengthAndHash) {
  Download d;
  std::string served;
  FakeHttpServer server([&](const httplib::Request&, httplib::Response& res) { res.set_content(served, "application/gzip"); });
  OtaPackage pkg{server.origin() + "/pkg.tar.gz", sha256_hex(d.bytes), d.bytes.size()};
  fs::path archive = d.dir / "update.tar.gz";

  served = d.bytes;
  OtaPackage upper = pkg;
  // The declared hash is upper case here, so the comparison must ignore case. The cast matters
  // because toupper is undefined for negative char values.
  for (auto& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto started = std::chrono::steady_clock::now();
  download_update(upper, archive, d.sink());
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(read_file(archive), d.bytes);
  // Stops the test before front() and back() could be called on an empty list.
  ASSERT_GE(d.events.size(), 2u);
  EXPECT_EQ(d.events.front(), std::make_tuple(std::string("downloading"), std::uint64_t{0}, std::uint64_t{d.bytes.size()}));
  // The last event repeats the full size under "verifying", so the counts run from 0 of 700000 to
  // 700000 of 700000.
  EXPECT_EQ(d.events.back(), std::make_tuple(std::string("verifying"), std::uint64_t{d.bytes.size()}, std::uint64_t{d.bytes.size()}));
  // A download done within 120 ms sends nothing between (a busy machine may take longer).
  if (took < std::chrono::milliseconds(120)) {
    EXPECT_EQ(d.events.size(), 2u);
  }

  struct Case {
    const char* what;
    std::string served;
    OtaPackage package;
    std::string message;
  } cases[] = {
      {"one byte more", d.bytes + "x", pkg, "Downloaded update exceeded declared size"},
      {"one byte less", d.bytes.substr(1), pkg, "Incomplete download (699999/700000 bytes)"},
      {"altered", std::string(d.bytes).replace(1000, 1, "!"), pkg, "Update checksum mismatch"},
  };
  for (const auto& c : cases) {
    // A new object for each case keeps its events apart from those of the successful download
    // above.
    Download each;
    served = c.served;
    CommandError e = error_of([&] { download_update(c.package, archive, each.sink()); });
    // The length is judged before the hash: 699999 bytes give the incomplete message though their
    // hash is wrong as well. The altered body has the right length, so only the hash can reveal
    // it.
    EXPECT_EQ(e, CommandError(ErrorCode::InvalidArgument, c.message)) << c.what;
    // The conversion to std::string compares the characters; two plain char pointers would be
    // compared by address.
    if (std::string(c.what) == "one byte less") {
      EXPECT_EQ(each.phases().back(), "verifying") << "the short download is told after verifying";
    }
  }
  OtaPackage missing = pkg;
  missing.url = server.origin() + "/gone";
  FakeHttpServer not_found([](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  missing.url = not_found.origin() + "/gone.tar.gz";
  CommandError e = error_of([&] { download_update(missing, archive, d.sink()); });
  EXPECT_EQ(e, CommandError(ErrorCode::Unreachable, "Download failed: HTTP status 404"));
}

TEST(UpdateNetwork, SlowDownloadsReportProgressAndCutConnectionsFail) {
  Download d;
  bool cut = false;
  FakeHttpServer server([&](const httplib::Request&, httplib::Response& res) {
    // The declared length is the full size even when the connection is cut, which lets the client
    // notice that bytes are missing.
    res.set_content_provider(d.bytes.size(), "application/gzip", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (cut && offset >= d.bytes.size() / 2) return false;  // the connection ends half way
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      // 700000 bytes in pieces of 50000 make 14 calls of at least 40 ms each, so the download
      // lasts 560 ms or more and leaves time for several reports. When cut, it ends after 7
      // pieces, at offset 350000.
      std::size_t n = std::min<std::size_t>(50000, d.bytes.size() - offset);
      sink.write(d.bytes.data() + offset, n);
      return true;
    });
  });
  OtaPackage pkg{server.origin() + "/pkg.tar.gz", sha256_hex(d.bytes), d.bytes.size()};
  auto started = std::chrono::steady_clock::now();
  download_update(pkg, d.dir / "update.tar.gz", d.sink());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Leaves out the opening event at 0 bytes and the closing "verifying" event, which do not depend
  // on the timer.
  std::size_t between = d.events.size() - 2;
  EXPECT_GE(between, 2u) << "progress while the bytes arrive";
  // The bound follows the measured time, so a slow machine may report more. A download of 0.66 s
  // gives 5.5, cut to 5, and so allows 6 events.
  EXPECT_LE(between, static_cast<std::size_t>(seconds / 0.12) + 1) << "at most one event every 120 ms";
  // Byte counts may repeat but must not go back.
  for (std::size_t i = 1; i < d.events.size(); ++i) EXPECT_GE(std::get<1>(d.events[i]), std::get<1>(d.events[i - 1]));

  cut = true;
  Download again;
  CommandError e = error_of([&] { download_update(pkg, again.dir / "update.tar.gz", again.sink()); });
  // A broken connection is an Io error, unlike a complete answer of the wrong length, which is
  // InvalidArgument, or a bad HTTP status, which is Unreachable.
  EXPECT_EQ(e.code(), ErrorCode::Io) << e.message();
  EXPECT_EQ(e.message().rfind("Connection interrupted while downloading update: ", 0), 0u) << e.message();
}

}  // namespace
