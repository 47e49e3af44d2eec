#include "core/net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ascii.h"
#include "platform/environment.h"

namespace tavrin::core {
namespace {

using platform::ErrorKind;
using platform::OsError;
using SteadyClock = std::chrono::steady_clock;

// Body bytes the stream holds for its reader before libcurl is paused.
constexpr std::size_t pending_limit_bytes = 64 * 1024;
// Longest single wait inside libcurl, so a deadline is never overslept much.
constexpr std::chrono::milliseconds poll_slice{200};

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::TimedOut;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorKind::Unsupported;
    case CURLE_URL_MALFORMAT:
      return ErrorKind::InvalidInput;
    case CURLE_PARTIAL_FILE:
      return ErrorKind::UnexpectedEof;
    default:
      return ErrorKind::Other;
  }
}

OsError curl_failure(CURLcode code, const char* detail) {
  std::string message = curl_easy_strerror(code);
  if (detail != nullptr && detail[0] != '\0') message += fmt::format(": {}", detail);
  return OsError(kind_of(code), std::move(message));
}

OsError cancelled() { return OsError(ErrorKind::Interrupted, "the request was cancelled"); }

OsError timed_out(std::string_view what, std::chrono::milliseconds limit) {
  return OsError(ErrorKind::TimedOut, fmt::format("{} timed out after {} ms", what, limit.count()));
}

}  // namespace

bool is_loopback_host(const Host& host) {
  if (const auto* v4 = std::get_if<Ipv4Host>(&host)) return (v4->address >> 24) == 127;
  if (const auto* v6 = std::get_if<Ipv6Host>(&host)) {
    return v6->pieces == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
  }
  if (const auto* domain = std::get_if<DomainHost>(&host)) return domain->name == "localhost";
  return false;
}

namespace {

// Idle handles a client keeps for its next requests.
constexpr std::size_t kept_handles = 16;

}  // namespace

// Idle easy handles of one client, each with the multi handle that holds its
// connection cache (a connection lives in the multi handle it was made in).
struct ResponseStream::HandleCache {
  struct Pair {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
  };
  std::mutex mutex;
  std::vector<Pair> idle;

  HandleCache() = default;
  HandleCache(const HandleCache&) = delete;
  HandleCache& operator=(const HandleCache&) = delete;
  ~HandleCache() {
    for (const Pair& pair : idle) release(pair);
  }

  static void release(const Pair& pair) {
    if (pair.easy != nullptr) curl_easy_cleanup(pair.easy);
    if (pair.multi != nullptr) curl_multi_cleanup(pair.multi);
  }

  // The most recently used idle pair (the likeliest to hold a live
  // connection), or a new one; null handles when libcurl cannot make them.
  Pair take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        const Pair pair = idle.back();
        idle.pop_back();
        return pair;
      }
    }
    return {curl_easy_init(), curl_multi_init()};
  }

  // The easy handle must be out of its multi handle. Its options are reset;
  // its connection, when libcurl kept it, stays in the multi handle.
  void give_back(Pair pair) {
    curl_easy_reset(pair.easy);
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kept_handles) {
        idle.push_back(pair);
        return;
      }
    }
    release(pair);
  }
};

// One request on an easy and multi handle of its own while it runs, driven by
// the thread that reads it; the handles go back to the client's cache after.
struct ResponseStream::Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::shared_ptr<HandleCache> cache;
  bool attached = false;
  curl_slist* header_list = nullptr;
  std::string request_body;  // libcurl reads it in place
  char error_text[CURL_ERROR_SIZE] = {};

  std::optional<std::chrono::milliseconds> read_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;
  std::optional<SteadyClock::time_point> total_deadline;
  std::stop_token cancel;

  std::string pending;  // body bytes not yet handed out, from pending_start on
  std::size_t pending_start = 0;
  bool paused = false;
  bool head_complete = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::optional<OsError> failure;  // sticky: every later read reports it
  std::function<std::expected<std::size_t, OsError>(std::span<char>)> body_source;
  std::optional<OsError> body_source_failure;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  ~Transfer() {
    // Removing a transfer that has not ended closes its connection.
    if (attached) curl_multi_remove_handle(multi, easy);
    if (cache && easy != nullptr && multi != nullptr) {
      cache->give_back({easy, multi});
    } else {
      HandleCache::release({easy, multi});
    }
    curl_slist_free_all(header_list);
  }

  std::size_t unread() const { return pending.size() - pending_start; }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    // Past the limit libcurl keeps this piece and stops reading the socket
    // until the reader has caught up: memory stays bounded.
    if (t.unread() >= pending_limit_bytes) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t.pending_start == t.pending.size()) {
      t.pending.clear();
      t.pending_start = 0;
    }
    t.pending.append(data, bytes);
    return bytes;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (!t.head_complete && (line == "\r\n" || line == "\n")) {
      long status = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      // An interim 1xx head is followed by the real one.
      if (status < 100 || status >= 200) t.head_complete = true;
    }
    return bytes;
  }

  // libcurl calls this often while it works, even while nothing arrives: a
  // cancel aborts the transfer inside libcurl, whatever it is waiting for.
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->cancel.stop_requested() ? 1 : 0;
  }

  static std::size_t on_read(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    auto n = t.body_source(std::span<char>(data, size * count));
    if (!n) {
      t.body_source_failure = std::move(n.error());
      return CURL_READFUNC_ABORT;
    }
    return *n;
  }

  // Runs libcurl until `ready()` holds, the transfer ends, or the deadline
  // passes (false).
  template <typename Ready>
  std::expected<bool, OsError> drive_until(Ready ready, std::optional<SteadyClock::time_point> deadline) {
    // A cancel wakes the poll below at once instead of after its slice.
    std::stop_callback wake(cancel, [m = multi] { curl_multi_wakeup(m); });
    for (;;) {
      if (cancel.stop_requested()) return std::unexpected(cancelled());
      int running = 0;
      if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
        return std::unexpected(OsError(ErrorKind::Other, curl_multi_strerror(code)));
      }
      int queued = 0;
      while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
          done = true;
          result = message->data.result;
        }
      }
      if (ready() || done) return true;
      std::chrono::milliseconds wait = poll_slice;
      if (deadline) {
        const auto now = SteadyClock::now();
        if (now >= *deadline) return false;
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
      }
      if (const CURLMcode code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
          code != CURLM_OK) {
        return std::unexpected(OsError(ErrorKind::Other, curl_multi_strerror(code)));
      }
    }
  }

  std::optional<SteadyClock::time_point> earliest(std::optional<SteadyClock::time_point> deadline) const {
    if (!total_deadline) return deadline;
    if (!deadline) return total_deadline;
    return std::min(*deadline, *total_deadline);
  }

  // The failure to report once nothing more will arrive.
  OsError end_failure() const {
    if (body_source_failure) return *body_source_failure;
    if (result == CURLE_ABORTED_BY_CALLBACK) return cancelled();
    // With the head in, libcurl's only clock left is the minimum rate.
    if (result == CURLE_OPERATION_TIMEDOUT && head_complete) {
      return OsError(ErrorKind::TooSlow, curl_failure(result, error_text).message());
    }
    return curl_failure(result, error_text);
  }

  std::size_t take(std::span<char> out) {
    const std::size_t n = std::min(out.size(), unread());
    std::memcpy(out.data(), pending.data() + pending_start, n);
    pending_start += n;
    return n;
  }

  std::expected<std::size_t, OsError> read(std::span<char> out) {
    if (out.empty()) return 0;
    if (unread() > 0) return take(out);
    if (failure) return std::unexpected(*failure);
    if (paused) {
      paused = false;
      // libcurl may hand over the held piece right here.
      if (const CURLcode code = curl_easy_pause(easy, CURLPAUSE_CONT); code != CURLE_OK) {
        failure = curl_failure(code, error_text);
        return std::unexpected(*failure);
      }
      if (unread() > 0) return take(out);
    }
    if (!done) {
      const auto start = SteadyClock::now();
      std::optional<SteadyClock::time_point> deadline;
      if (read_timeout) deadline = start + *read_timeout;
      auto arrived = drive_until([&] { return unread() > 0 || paused; }, earliest(deadline));
      if (!arrived) {
        failure = arrived.error();
        return std::unexpected(*failure);
      }
      if (!*arrived) {
        const bool total_first = total_deadline && (!deadline || *total_deadline <= *deadline);
        failure = total_first ? timed_out("request", *total_timeout)
                              : timed_out("reading the response body", *read_timeout);
        return std::unexpected(*failure);
      }
      if (unread() > 0) return take(out);
      if (paused) return read(out);
    }
    if (result != CURLE_OK) {
      failure = end_failure();
      return std::unexpected(*failure);
    }
    return 0;
  }
};

ResponseStream::ResponseStream(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;
ResponseStream& ResponseStream::operator=(ResponseStream&&) noexcept = default;
ResponseStream::~ResponseStream() = default;

std::uint16_t ResponseStream::status() const {
  long status = 0;
  curl_easy_getinfo(transfer_->easy, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<std::uint16_t>(std::clamp<long>(status, 0, 65535));
}

namespace {

// This libcurl leaves the line's CR in a value that is empty ("Name: \r\n");
// a line end is never part of a value.
std::string header_value(const curl_header& header) {
  std::string_view value(header.value);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  return std::string(value);
}

}  // namespace

std::vector<std::string> ResponseStream::header_values(std::string_view name) const {
  std::vector<std::string> values;
  const std::string key(name);
  curl_header* header = nullptr;
  // Origin CURLH_HEADER and request -1: the plain headers of the last (and,
  // without redirects, only) response, never a 1xx, CONNECT or trailer one.
  if (curl_easy_header(transfer_->easy, key.c_str(), 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return values;
  }
  const std::size_t amount = header->amount;
  values.push_back(header_value(*header));
  for (std::size_t i = 1; i < amount; ++i) {
    if (curl_easy_header(transfer_->easy, key.c_str(), i, CURLH_HEADER, -1, &header) == CURLHE_OK) {
      values.push_back(header_value(*header));
    }
  }
  return values;
}

std::expected<std::size_t, platform::OsError> ResponseStream::read(std::span<char> out) {
  return transfer_->read(out);
}

std::expected<std::string, platform::OsError> read_at_most(ResponseStream& stream, std::uint64_t max_bytes) {
  constexpr std::uint64_t piece_bytes = 64 * 1024;
  std::string body;
  while (body.size() < max_bytes) {
    const std::uint64_t want = std::min<std::uint64_t>(piece_bytes, max_bytes - body.size());
    const std::size_t old_size = body.size();
    body.resize(old_size + want);
    auto n = stream.read(std::span<char>(body.data() + old_size, want));
    if (!n) return std::unexpected(std::move(n.error()));
    body.resize(old_size + *n);
    if (*n == 0) break;
  }
  return body;
}

TrustAnchor resolve_trust_anchor(const TrustAnchor& anchor, const std::optional<std::string>& trust_file) {
  if (anchor.is_system_store() && trust_file && !trust_file->empty()) return TrustAnchor::file(*trust_file);
  return anchor;
}

std::expected<HttpClient, platform::OsError> HttpClient::create(HttpClientSettings settings) {
  if (!curl_ready()) return std::unexpected(OsError(ErrorKind::Other, "libcurl could not be initialised"));
  CURL* probe = curl_easy_init();
  if (probe == nullptr) return std::unexpected(OsError(ErrorKind::Other, "libcurl could not make a handle"));
  // Refused when this libcurl was built without HTTPS.
  const CURLcode code = curl_easy_setopt(probe, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_cleanup(probe);
  if (code != CURLE_OK) return std::unexpected(curl_failure(code, "HTTPS is not available"));
  settings.trust = resolve_trust_anchor(settings.trust, platform::environment_variable(trust_file_variable));
  return HttpClient(std::make_shared<const HttpClientSettings>(std::move(settings)),
                    std::make_shared<ResponseStream::HandleCache>());
}

std::expected<ResponseStream, platform::OsError> HttpClient::send(const HttpRequest& request) const {
  const HttpClientSettings& s = *settings_;
  auto t = std::make_unique<ResponseStream::Transfer>();
  const ResponseStream::HandleCache::Pair pair = handles_->take();
  t->easy = pair.easy;
  t->multi = pair.multi;
  t->cache = handles_;
  if (t->easy == nullptr || t->multi == nullptr) {
    return std::unexpected(OsError(ErrorKind::Other, "libcurl could not make a handle"));
  }
  t->read_timeout = s.read_timeout;
  t->total_timeout = s.total_timeout;
  t->cancel = request.cancel;
  const bool loopback_http = s.allow_loopback_http && request.url.scheme() == "http" && request.url.host() &&
                             is_loopback_host(*request.url.host());

  CURL* easy = t->easy;
  const std::string url = request.url.serialize();
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, t->error_text);
  set(CURLOPT_URL, url.c_str());
  // Plain http is refused by libcurl too, and a redirect is never taken.
  set(CURLOPT_PROTOCOLS_STR, loopback_http ? "http" : "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Clear text may cross this machine's loopback, never a proxy.
  if (loopback_http) set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(s.min_rate_bytes_per_second));
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.min_rate_window.count()));
  // A proxy's CONNECT answer is not the server's head.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_WRITEFUNCTION, &ResponseStream::Transfer::on_body);
  set(CURLOPT_WRITEDATA, t.get());
  set(CURLOPT_HEADERFUNCTION, &ResponseStream::Transfer::on_header);
  set(CURLOPT_HEADERDATA, t.get());
  if (s.user_agent) set(CURLOPT_USERAGENT, s.user_agent->c_str());
  if (t->cancel.stop_possible()) {
    set(CURLOPT_XFERINFOFUNCTION, &ResponseStream::Transfer::on_progress);
    set(CURLOPT_XFERINFODATA, t.get());
    set(CURLOPT_NOPROGRESS, 0L);
  }

  if (const std::string* pem = s.trust.pem_text()) {
    curl_blob blob{const_cast<char*>(pem->data()), pem->size(), CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  } else if (const std::filesystem::path* file = s.trust.pem_file()) {
    set(CURLOPT_CAINFO, file->c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }

  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (platform::iequals_ascii(name, "content-type")) has_content_type = true;
    // "Name;" is libcurl's spelling of a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    t->request_body = *request.body;
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    set(CURLOPT_POSTFIELDS, t->request_body.data());
    if (!has_content_type) t->header_list = curl_slist_append(t->header_list, "Content-Type:");
    t->header_list = curl_slist_append(t->header_list, "Expect:");
  } else if (request.body_source) {
    t->body_source = request.body_source->read;
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body_source->size));
    set(CURLOPT_READFUNCTION, &ResponseStream::Transfer::on_read);
    set(CURLOPT_READDATA, t.get());
    t->header_list = curl_slist_append(t->header_list, "Expect:");
  }
  set(CURLOPT_HTTPHEADER, t->header_list);
  if (code != CURLE_OK) return std::unexpected(curl_failure(code, t->error_text));

  const auto start = SteadyClock::now();
  std::optional<SteadyClock::time_point> head_deadline;
  if (s.head_timeout) head_deadline = start + *s.head_timeout;
  if (s.total_timeout) t->total_deadline = start + *s.total_timeout;

  if (const CURLMcode added = curl_multi_add_handle(t->multi, easy); added != CURLM_OK) {
    return std::unexpected(OsError(ErrorKind::Other, curl_multi_strerror(added)));
  }
  t->attached = true;

  auto arrived = t->drive_until([&] { return t->head_complete; }, t->earliest(head_deadline));
  if (!arrived) return std::unexpected(std::move(arrived.error()));
  if (!*arrived) {
    const bool total_first = t->total_deadline && (!head_deadline || *t->total_deadline <= *head_deadline);
    return std::unexpected(total_first ? timed_out("request", *s.total_timeout)
                                       : timed_out("waiting for the response head", *s.head_timeout));
  }
  if (!t->head_complete) {
    if (t->result != CURLE_OK) return std::unexpected(t->end_failure());
    return std::unexpected(OsError(ErrorKind::UnexpectedEof, "the response ended before its head"));
  }
  return ResponseStream(std::move(t));
}

}  // namespace tavrin::core
