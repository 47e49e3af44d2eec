// HTTP access to the release service: the two release clients, the one
// request operation every release download goes through (signed root, group
// tables, content objects), the response headers the pipeline relies on,
// and the addresses derived from a release feed.
//
// Guarantees:
//   - Every release request carries the user agent "tavrin-release/" with
//     the launcher version less its build suffix, and "Accept-Encoding:
//     identity"; a response in any other content coding is refused, because
//     byte ranges and signed sizes count stored bytes.
//   - The client rules of http_client.h hold: https only, no redirects (a 3xx
//     comes back as a plain response), certificates verified.
//   - Time limits: connecting 15 s; then the root client (30 s) or the object
//     client (15 s) limits, separately, the wait for the response head and
//     every single body read. A body that keeps flowing is never cut off by a
//     whole-transfer limit.
//   - A header reads as text only when it occurs exactly once and holds only
//     visible ASCII and tabs; anything else reads as absent.
// Nothing here retries: the root fetch and the download workers decide.
//
// A ReleaseTransport is a shared handle: copies refer to the same clients,
// and any number of threads may send through it at once. Each response's
// body is read by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/base/install_errors.h"
#include "core/net/http_client.h"
#include "core/net/service_config.h"
#include "core/net/url.h"

namespace tavrin::core {

// One product's release feed settings: the feed with its target filled in
// (release_feed_url) and, when keys are cached, the key-cache file.
struct ReleaseSettings {
  ReleaseFeed feed;
  std::optional<std::filesystem::path> key_cache_path;
};

struct ReleaseClientOptions {
  // The launcher's version text; a build suffix ("+cbd5ab69") is dropped
  // from the user agent. Empty: the program's (set_program_launcher_version).
  std::string launcher_version;
  std::chrono::milliseconds root_timeout{30'000};
  std::chrono::milliseconds object_timeout{15'000};
  std::chrono::milliseconds connect_timeout{15'000};
  TrustAnchor trust = TrustAnchor::system_store();
  // The floor below which a transfer is cut off as timed out (tests shorten
  // the window).
  std::uint64_t min_rate_bytes_per_second = HttpClientSettings{}.min_rate_bytes_per_second;
  std::chrono::seconds min_rate_window = HttpClientSettings{}.min_rate_window;
};

// "tavrin-release/2026.11.11-1" for "2026.11.11-1+cbd5ab69".
std::string release_user_agent(std::string_view launcher_version);

// The running program's version, used by release clients whose options name
// none. The launcher sets it once at start-up, before any client exists.
void set_program_launcher_version(std::string version);
// The user agent of clients made with `options`.
std::string release_user_agent_for(const ReleaseClientOptions& options);

// The pair of clients of the release service.
struct ReleaseClients {
  HttpClient root;    // the signed root
  HttpClient object;  // group tables and content objects
};

// PatchError::Network when a client cannot be built.
std::expected<ReleaseClients, PatchError> new_release_clients(const ReleaseClientOptions& options);

class ReleaseTransport {
 public:
  explicit ReleaseTransport(ReleaseClients clients)
      : clients_(std::make_shared<const ReleaseClients>(std::move(clients))) {}

  const ReleaseClients& clients() const { return *clients_; }
  // True when both handles refer to the same clients.
  bool shares_clients_with(const ReleaseTransport& other) const { return clients_ == other.clients_; }

 private:
  std::shared_ptr<const ReleaseClients> clients_;
};

// The shared transport when the caller has one (another reference to it, no
// new client), else new clients in a new transport (a build failure is
// InstallError::Patch).
std::expected<ReleaseTransport, InstallError> release_http_client(const ReleaseTransport* shared,
                                                                  const ReleaseClientOptions& options);

enum class ReleaseClientKind { Root, Object };

struct ReleaseRequest {
  std::string url;
  // 0: the whole object; otherwise "Range: bytes={range_start}-".
  std::uint64_t range_start = 0;
  // An entity tag from the root cache, sent as If-None-Match.
  std::optional<std::string> if_none_match;
  ReleaseClientKind client = ReleaseClientKind::Object;
  // Ends the request, and every later read of its body, at once when a stop
  // is requested (a Network error of kind Interrupted).
  std::stop_token cancel;
};

struct ReleaseResponse {
  std::uint16_t status = 0;
  // By the header text rule (header_text).
  std::optional<std::string> content_range;
  std::optional<std::string> etag;
  std::optional<std::string> signature;  // x-tavrin-signature
  std::optional<std::string> retry_after;
  std::optional<std::string> cf_ray;
  // The response itself, read for its body; dropping it ends the response.
  ResponseStream body;
};

// A response whatever its status, or PatchError::Network (an address the
// client cannot take, connection, TLS, time-out before the head) or
// PatchError::InvalidRange (a Content-Encoding other than exactly "identity").
std::expected<ReleaseResponse, PatchError> send_release_request(const ReleaseTransport& transport,
                                                                const ReleaseRequest& request);

// The header's value when it occurs exactly once and every byte is a tab or
// lies in 0x20..0x7E; otherwise nothing. An empty value is returned as empty.
std::optional<std::string> header_text(const ResponseStream& response, std::string_view name);

// 200 passes; 404 and 410 are PatchError::Unavailable; any other status is
// PatchError::Network "release server returned HTTP {status}".
std::expected<void, PatchError> release_status_rule(std::uint16_t status);

// A copy of the feed whose manifest path has every "{target}" (spelt
// "%7Btarget%7D" in a parsed address) replaced by `target`. Scheme, host,
// query and fragment are left as they are, placeholder or not.
ReleaseFeed release_feed_url(const ReleaseFeed& feed, std::string_view target);

// The manifest address less its last two path segments, then "releases",
// the version and "notes.md", the version escaped as one segment; query and
// fragment kept. Nothing for an address that cannot take path segments, or
// for a version of "." or "..", which would climb out of the releases folder.
std::optional<Url> release_notes_url(const Url& manifest_url, std::string_view version);

// The address of a group table or content object: the index's objects
// address (which ends in "/objects/") followed directly by its SHA-256.
std::string release_object_url(std::string_view objects_url, std::string_view sha256_hex);

}  // namespace tavrin::core
