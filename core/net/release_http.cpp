/*
 * Builds the two clients of the release service, sends GET requests through them, and derives the
 * addresses those requests use. new_release_clients makes the pair, a ReleaseTransport shares it,
 * and send_release_request picks one client, adds the headers, refuses coded bodies and reads out
 * header values before handing on the body stream. It passes on whatever status arrives;
 * release_status_rule is a separate step for the caller. The program's version is mutable state
 * shared by all threads, guarded by a mutex and read while clients are built, so it has to be set
 * before them.
 */
#include "core/net/release_http.h"

#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace tavrin::core {
namespace {

using platform::ErrorKind;
using platform::OsError;

constexpr std::string_view target_placeholder = "%7Btarget%7D";

// The same address with another path (which starts with '/'); '?' and '#'
// inside the path are escaped so they stay part of it, as a path setter
// would keep them.
std::optional<Url> with_path(const Url& url, std::string_view path) {
  std::string suffix;
  if (url.query()) suffix += "?" + *url.query();
  if (url.fragment()) suffix += "#" + *url.fragment();
  const std::string text = url.serialize();
  const std::string old_path = url.pathname();
  if (text.size() < suffix.size() + old_path.size()) return std::nullopt;
  const std::string_view prefix(text.data(), text.size() - suffix.size() - old_path.size());

  std::string new_text(prefix);
  // '%' passes unchanged, so escapes already in the path are not escaped twice.
  for (const char c : path) {
    if (c == '?') {
      new_text += "%3F";
    } else if (c == '#') {
      new_text += "%23";
    } else {
      new_text += c;
    }
  }
  new_text += suffix;
  auto parsed = parse_url(new_text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// One path segment: everything that could end it, climb out of it or be
// read as an escape is escaped.
std::string escape_segment(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : segment) {
    // Unsigned, or a byte from 0x80 up could turn negative and index hex out of bounds.
    const auto c = static_cast<unsigned char>(ch);
    // strchr also matches the terminating zero, but the first test already catches a zero byte.
    // '/' is 0x2F and becomes "%2F"; "%2e%2e" becomes "%252e%252e", which no longer reads as "..".
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"#%/<>?\\^`{|}", c) != nullptr) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

std::string release_user_agent(std::string_view launcher_version) {
  // Without a '+', find gives npos and substr keeps the whole text.
  return "tavrin-release/" + std::string(launcher_version.substr(0, launcher_version.find('+')));
}

namespace {

std::mutex program_version_mutex;
// Hands out a reference to the shared string, so callers hold program_version_mutex for as long as
// they use it.
std::string& program_version() {
  static std::string version;
  return version;
}

}  // namespace

void set_program_launcher_version(std::string version) {
  std::lock_guard lock(program_version_mutex);
  program_version() = std::move(version);
}

std::string release_user_agent_for(const ReleaseClientOptions& options) {
  if (!options.launcher_version.empty()) return release_user_agent(options.launcher_version);
  // The lock outlasts the return expression, which reads the shared string through a view.
  std::lock_guard lock(program_version_mutex);
  return release_user_agent(program_version());
}

std::expected<ReleaseClients, PatchError> new_release_clients(const ReleaseClientOptions& options) {
  const auto build = [&](std::chrono::milliseconds timeout) {
    return HttpClient::create({
        .connect_timeout = options.connect_timeout,
        .head_timeout = timeout,
        .read_timeout = timeout,
        .user_agent = release_user_agent_for(options),
        .trust = options.trust,
        .min_rate_bytes_per_second = options.min_rate_bytes_per_second,
        .min_rate_window = options.min_rate_window,
    });
  };
  auto root = build(options.root_timeout);
  if (!root) return std::unexpected(PatchError::Network{std::move(root.error())});
  auto object = build(options.object_timeout);
  if (!object) return std::unexpected(PatchError::Network{std::move(object.error())});
  return ReleaseClients{.root = std::move(*root), .object = std::move(*object)};
}

std::expected<ReleaseTransport, InstallError> release_http_client(const ReleaseTransport* shared,
                                                                  const ReleaseClientOptions& options) {
  // The options play no part here: a shared transport keeps the time limits it was built with.
  if (shared != nullptr) return *shared;
  auto clients = new_release_clients(options);
  if (!clients) return std::unexpected(InstallError(std::move(clients.error())));
  return ReleaseTransport(std::move(*clients));
}

std::expected<ReleaseResponse, PatchError> send_release_request(const ReleaseTransport& transport,
                                                                const ReleaseRequest& request) {
  auto url = parse_url(request.url);
  if (!url) {
    return std::unexpected(PatchError::Network{
        OsError(ErrorKind::InvalidInput, fmt::format("invalid release address: {}", url.error().text()))});
  }
  HttpRequest http{.method = "GET", .url = std::move(*url), .cancel = request.cancel};
  http.headers.emplace_back("Accept-Encoding", "identity");
  // A server may answer a range with 200 and the whole body, so a resuming caller has to check the
  // status and content_range.
  if (request.range_start != 0) {
    http.headers.emplace_back("Range", fmt::format("bytes={}-", request.range_start));
  }
  if (request.if_none_match) http.headers.emplace_back("If-None-Match", *request.if_none_match);

  const ReleaseClients& clients = transport.clients();
  const HttpClient& client = request.client == ReleaseClientKind::Root ? clients.root : clients.object;
  auto response = client.send(http);
  if (!response) return std::unexpected(PatchError::Network{std::move(response.error())});

  // Every occurrence counts here, unlike the header text rule: a repeated
  // header must not hide a coding from this check.
  for (const std::string& coding : response->header_values("content-encoding")) {
    // An exact comparison, made whatever the status: "Identity" is refused, and so is an error
    // page sent as gzip.
    if (coding != "identity") return std::unexpected(PatchError::InvalidRange{});
  }
  // Fields are initialised in the order written, so the headers are read before the response is
  // moved from; body has to stay last.
  ReleaseResponse out{
      .status = response->status(),
      .content_range = header_text(*response, "content-range"),
      .etag = header_text(*response, "etag"),
      .signature = header_text(*response, "x-tavrin-signature"),
      .retry_after = header_text(*response, "retry-after"),
      .cf_ray = header_text(*response, "cf-ray"),
      .body = std::move(*response),
  };
  return out;
}

std::optional<std::string> header_text(const ResponseStream& response, std::string_view name) {
  std::vector<std::string> values = response.header_values(name);
  if (values.size() != 1) return std::nullopt;
  for (const char ch : values.front()) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::move(values.front());
}

std::expected<void, PatchError> release_status_rule(std::uint16_t status) {
  // 206 and 304 fail here too, so a caller that sent a range or an entity tag has to handle them
  // first.
  if (status == 200) return {};
  if (status == 404 || status == 410) return std::unexpected(PatchError::Unavailable{});
  return std::unexpected(
      PatchError::Network{OsError(ErrorKind::Other, fmt::format("release server returned HTTP {}", status))});
}

ReleaseFeed release_feed_url(const ReleaseFeed& feed, std::string_view target) {
  std::string path = feed.manifest_url.pathname();
  bool replaced = false;
  // The search resumes behind the inserted text, so a target that itself holds the placeholder
  // cannot loop. With target "x64" and the 12-character placeholder found at 1, the next search
  // starts at 4.
  for (std::size_t at = path.find(target_placeholder); at != std::string::npos;
       at = path.find(target_placeholder, at + target.size())) {
    path.replace(at, target_placeholder.size(), target);
    replaced = true;
  }
  ReleaseFeed out = feed;
  if (replaced && !feed.manifest_url.has_opaque_path()) {
    // A changed path always parses again; should it not, the address stays
    // as configured and its placeholder fails at the server, not here.
    if (auto url = with_path(feed.manifest_url, path)) out.manifest_url = std::move(*url);
  }
  return out;
}

std::optional<Url> release_notes_url(const Url& manifest_url, std::string_view version) {
  if (manifest_url.has_opaque_path() || version == "." || version == "..") return std::nullopt;
  std::vector<std::string> segments = manifest_url.path_segments();
  // "/" alone is one empty segment: nothing to remove.
  if (segments.size() == 1 && segments.front().empty()) segments.clear();
  // "/a/b/c/manifest.json" keeps a and b; "/manifest.json" has one segment to give, and the loop
  // stops there.
  for (int i = 0; i < 2 && !segments.empty(); ++i) segments.pop_back();
  segments.push_back("releases");
  segments.push_back(escape_segment(version));
  segments.push_back("notes.md");
  std::string path;
  for (const std::string& segment : segments) path += "/" + segment;
  return with_path(manifest_url, path);
}

std::string release_object_url(std::string_view objects_url, std::string_view sha256_hex) {
  std::string url(objects_url);
  url += sha256_hex;
  return url;
}

}  // namespace tavrin::core
