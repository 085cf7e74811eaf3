/*
 * Talks to the update server: one request fetches a small manifest into memory, the other streams
 * a package to disk. The manifest body goes straight to verify_update_manifest, so callers receive
 * checked fields and never the raw bytes. The download hands its chunks to a sink that counts,
 * hashes and writes them, and that notes its own reasons for stopping in local variables, read
 * once http_send returns. Failures become exceptions whose code separates an unreachable server
 * from bad data and local I/O trouble.
 */
#include "ota/fetch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "net/http_client.hpp"

namespace nubo {

namespace {

bool is_success(int status) { return status >= 200 && status < 300; }

std::string status_reason(int status) { return fmt::format("HTTP status {}", status); }

}  // namespace

OtaManifest fetch_update_manifest(std::string_view base_url, const Ed25519PublicKey& key, std::chrono::milliseconds limit) {
  net::HttpRequest request;
  request.method = "GET";
  request.url = update_manifest_url(base_url);
  request.total_timeout = limit;
  request.max_body_bytes = kManifestMaxBytes;  // one byte more is TooLarge
  request.headers = {{"Accept", "application/json"}};
  net::HttpResult result = net::http_send(request);
  // 404 is split off before the general status check, so that a server with nothing published is
  // not reported as unreachable.
  if (result.answered() && result.status == 404) fail(ErrorCode::NotFound, "No update manifest published yet");
  // The status is judged before the body: an answered 500 with an oversized page counts as an
  // unreachable server, not as an oversized manifest.
  if (result.answered() && !is_success(result.status))
    fail(ErrorCode::Unreachable, "Cannot reach update server: " + status_reason(result.status));
  if (result.error == net::HttpErrorKind::TooLarge) fail_invalid("Update manifest exceeds size limit");
  // The 15 s cover the whole request: a server that stalls mid-body is as
  // unreachable as one that never answers.
  if (!result.answered() || result.error == net::HttpErrorKind::Timeout) {
    fail(ErrorCode::Unreachable, "Cannot reach update server: " + result.error_text);
  }
  if (!result.ok()) fail(ErrorCode::Io, "Failed to read update manifest: " + result.error_text);
  return verify_update_manifest(result.body, key, base_url);
}

void download_update(const OtaPackage& package, const std::filesystem::path& archive, const ProgressSink& progress,
                     std::chrono::milliseconds limit) {
  // O_TRUNC drops the bytes of an earlier attempt, and O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile. After a throw the file stays behind with whatever was written.
  int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw io_command_error("Cannot create update archive", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);

  const std::uint64_t size = package.size;
  std::uint64_t downloaded = 0;
  bool exceeded = false;
  int write_errno = 0;
  progress("downloading", 0, size);
  auto last_event = std::chrono::steady_clock::now();

  net::HttpRequest request;
  request.method = "GET";
  request.url = package.url;
  request.total_timeout = limit;
  // The declared size is checked chunk by chunk below; the client's own cap
  // only keeps a runaway answer bounded.
  request.max_body_bytes = size + (1u << 20);
  request.body_sink = [&](std::string_view chunk) {
    // The subtraction cannot wrap, because downloaded never passes size. With size 100 and 90
    // bytes counted, a chunk of 10 is accepted and one of 11 ends the transfer.
    if (chunk.size() > size - downloaded) {
      exceeded = true;  // the chunk that crosses the size is neither hashed nor written
      return false;
    }
    downloaded += chunk.size();
    EVP_DigestUpdate(sha.get(), chunk.data(), chunk.size());
    // One write may take just part of the chunk, so the loop resumes at done until the whole chunk
    // is stored.
    for (std::size_t done = 0; done < chunk.size();) {
      ssize_t w = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        // Kept aside, since errno may be overwritten before http_send returns.
        write_errno = errno;
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    auto now = std::chrono::steady_clock::now();
    if (now - last_event >= std::chrono::milliseconds(120)) {
      progress("downloading", downloaded, size);
      last_event = now;
    }
    return true;
  };
  net::HttpResult result = net::http_send(request);
  // The sink's own reasons come first: its false also ends the request, and the HTTP result would
  // not tell a full disk from a lost connection.
  if (exceeded || result.error == net::HttpErrorKind::TooLarge) fail_invalid("Downloaded update exceeded declared size");
  if (write_errno) throw io_command_error("Failed to write update archive", write_errno);
  if (!result.answered()) fail(ErrorCode::Unreachable, "Download failed: " + result.error_text);
  if (!is_success(result.status)) fail(ErrorCode::Unreachable, "Download failed: " + status_reason(result.status));
  if (!result.ok()) fail(ErrorCode::Io, "Connection interrupted while downloading update: " + result.error_text);
  if (int err = full_sync_fd(fd)) throw io_command_error("Failed to flush update archive", err);
  progress("verifying", downloaded, size);
  // Surplus bytes were refused in the sink, so a difference here means that the body was too
  // short.
  if (downloaded != size) fail_invalid(fmt::format("Incomplete download ({}/{} bytes)", downloaded, size));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &len);
  std::string hex = to_hex_lower(digest, len);
  // is_sha256_hex admits capitals in the manifest, so the comparison ignores case.
  if (hex.size() != package.sha256.size() || !ascii_iequals(hex, package.sha256)) fail_invalid("Update checksum mismatch");
}

}  // namespace nubo
