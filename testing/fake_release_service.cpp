/*
 * Answers HTTPS requests from maps that a test fills: signed roots per product, objects by hash, a
 * key document and plain texts by path. The setters and the request handlers share one mutex,
 * since the server calls answer on its own threads while the test changes state. Object requests
 * go on to answer_object, which takes at most one scripted fault per request and shapes the reply
 * with it. The counters read the request record kept by the server, so they need no lock of this
 * class.
 */
#include "testing/fake_release_service.h"

#include <algorithm>
#include <utility>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"

namespace tavrin::testing {

namespace {

constexpr std::string_view key_document_path = "/.well-known/tavrin-release-key.json";
// The trailing slash matters twice: objects_url ends in it, so a caller appends the bare hash, and
// answer strips exactly this prefix to get the hash back.
constexpr std::string_view objects_prefix = "/objects/";
constexpr std::string_view servers_path = "/servers.json";
constexpr std::string_view target = "x86_64-pc-windows-msvc";

std::string product_folder(core::Product product) {
  return "/" + std::string(core::product_wire_name(product));
}

}  // namespace

ObjectFault ObjectFault::unavailable(std::chrono::seconds retry_after) {
  // The initialisers follow the field order kind, bytes, retry_after, pause; an empty brace leaves
  // a duration at zero.
  return {Kind::Unavailable, 0, retry_after, {}};
}
ObjectFault ObjectFault::cut_after(std::uint64_t bytes) { return {Kind::CutAfter, bytes, {}, {}}; }
ObjectFault ObjectFault::stall_after(std::uint64_t bytes) { return {Kind::StallAfter, bytes, {}, {}}; }
ObjectFault ObjectFault::trickle(std::uint64_t bytes, std::chrono::milliseconds pause) {
  return {Kind::Trickle, bytes, {}, pause};
}
ObjectFault ObjectFault::slow(std::uint64_t bytes, std::chrono::milliseconds pause) {
  return {Kind::Slow, bytes, {}, pause};
}
ObjectFault ObjectFault::not_found() { return {Kind::NotFound, 0, {}, {}}; }
ObjectFault ObjectFault::corrupt() { return {Kind::Corrupt, 0, {}, {}}; }
ObjectFault ObjectFault::ignore_ranges() { return {Kind::IgnoreRanges, 0, {}, {}}; }

FakeReleaseService::FakeReleaseService() : FakeReleaseService(std::make_shared<const TestCa>()) {}

FakeReleaseService::FakeReleaseService(std::shared_ptr<const TestCa> ca, std::uint16_t preferred_port)
    : server_(std::move(ca), preferred_port) {
  // No other route is registered here, so answer decides on 404 and 405 itself. The handler holds
  // this, which stays valid because the class cannot be copied.
  server_.otherwise([this](const RecordedRequest& request) { return answer(request); });
}

FakeReleaseService::~FakeReleaseService() = default;

std::string FakeReleaseService::manifest_path(core::Product product) const {
  return product_folder(product) + "/" + std::string(target) + "/manifest.json";
}
std::string FakeReleaseService::object_path(std::string_view sha256) {
  return std::string(objects_prefix) + std::string(sha256);
}
std::string FakeReleaseService::manifest_url(core::Product product) const {
  return server_.url(manifest_path(product));
}
std::string FakeReleaseService::objects_url() const { return server_.url(objects_prefix); }
std::string FakeReleaseService::key_document_url() const { return server_.url(key_document_path); }
std::string FakeReleaseService::servers_url() const { return server_.url(servers_path); }

// Objects are merged into those already served, while the product's root is replaced. The
// release's key document is taken only while none was set: key_document_set_ is also true after
// remove_key_document, so a key removed on purpose does not come back with the next publish.
void FakeReleaseService::publish(const BuiltRelease& release, core::Product product) {
  std::lock_guard lock(mutex_);
  for (const auto& [sha, bytes] : release.objects) objects_.insert_or_assign(sha, bytes);
  if (!key_document_set_) {
    key_document_ = release.key_document;
    key_document_set_ = true;
  }
  roots_.insert_or_assign(
      product,
      Reply::ok(release.root_body).header("x-tavrin-signature", release.signature).etag(release.etag));
}

void FakeReleaseService::serve_root(std::string body, std::string signature, core::Product product) {
  // Taken before body is moved into the reply, as the tag is derived from the full text.
  std::string tag = root_etag(body);
  serve_root_reply(
      Reply::ok(std::move(body)).header("x-tavrin-signature", std::move(signature)).etag(std::move(tag)),
      product);
}

void FakeReleaseService::serve_root_reply(Reply reply, core::Product product) {
  std::lock_guard lock(mutex_);
  roots_.insert_or_assign(product, std::move(reply));
}

void FakeReleaseService::serve_key_document(std::string json) {
  std::lock_guard lock(mutex_);
  key_document_ = std::move(json);
  key_document_set_ = true;
}

void FakeReleaseService::remove_key_document() {
  std::lock_guard lock(mutex_);
  key_document_.reset();
  key_document_set_ = true;
}

void FakeReleaseService::add_object(std::string bytes) {
  std::string sha = core::sha256_hex(bytes);
  std::lock_guard lock(mutex_);
  objects_.insert_or_assign(std::move(sha), std::move(bytes));
}

void FakeReleaseService::script_object(std::string_view sha256, std::vector<ObjectFault> faults) {
  std::lock_guard lock(mutex_);
  auto& queue = faults_[std::string(sha256)];
  // Appends, so a second script for the same object runs after what is left of the first.
  queue.insert(queue.end(), faults.begin(), faults.end());
}

void FakeReleaseService::serve_notes(std::string_view version, std::string text, core::Product product) {
  std::lock_guard lock(mutex_);
  texts_.insert_or_assign(product_folder(product) + "/releases/" + std::string(version) + "/notes.md",
                          std::move(text));
}

void FakeReleaseService::serve_server_list(std::string json) {
  std::lock_guard lock(mutex_);
  texts_.insert_or_assign(std::string(servers_path), std::move(json));
}

Reply FakeReleaseService::answer(const RecordedRequest& request) {
  if (request.method != "GET") return Reply::with_status(405);
  const std::string_view path = request.path;
  // Branches off before the lock: answer_object locks mutex_ itself, and a std::mutex must not be
  // locked twice by one thread.
  if (path.starts_with(objects_prefix)) return answer_object(path.substr(objects_prefix.size()));
  std::lock_guard lock(mutex_);
  if (path == key_document_path) {
    if (!key_document_) return Reply::with_status(404);
    return Reply::ok(*key_document_).header("content-type", "application/json");
  }
  for (const auto& [product, root] : roots_) {
    if (path == manifest_path(product)) return root;
  }
  if (auto it = texts_.find(path); it != texts_.end()) return Reply::ok(it->second);
  return Reply::with_status(404);
}

Reply FakeReleaseService::answer_object(std::string_view sha256) {
  std::lock_guard lock(mutex_);
  const auto object = objects_.find(sha256);
  std::optional<ObjectFault> fault;
  if (auto it = faults_.find(sha256); it != faults_.end() && !it->second.empty()) {
    // The fault is used up whether or not the object exists, so a request for an unknown hash
    // answers 404 and still shortens the script by one.
    fault = it->second.front();
    it->second.pop_front();
  }
  if (object == objects_.end() || (fault && fault->kind == ObjectFault::Kind::NotFound)) {
    return Reply::with_status(404);
  }
  Reply reply = Reply::ok(object->second).header("content-type", "application/octet-stream");
  if (!fault) return std::move(reply.honour_ranges());
  switch (fault->kind) {
    case ObjectFault::Kind::Unavailable:
      return Reply::with_status(503).header("Retry-After", std::to_string(fault->retry_after.count()));
    case ObjectFault::Kind::CutAfter:
      return std::move(reply.honour_ranges().cut_after(fault->bytes));
    case ObjectFault::Kind::StallAfter:
      return std::move(reply.honour_ranges().stall_after(fault->bytes));
    case ObjectFault::Kind::Trickle:
      return std::move(reply.honour_ranges().trickle(fault->bytes, fault->pause));
    case ObjectFault::Kind::Slow:
      return std::move(reply.honour_ranges().slow(fault->bytes, fault->pause));
    case ObjectFault::Kind::Corrupt:
      // XOR with a non-zero constant changes the byte and keeps the length, so only the content
      // gives it away. A body of 10 bytes is changed at index 5; an empty one has nothing to
      // change.
      if (!reply.body.empty()) reply.body[reply.body.size() / 2] ^= 0x5A;
      return std::move(reply.honour_ranges());
    case ObjectFault::Kind::IgnoreRanges:
    // IgnoreRanges leaves the switch for the plain reply, on which honour_ranges was not called,
    // so a Range header has no effect. NotFound has already been answered above.
    case ObjectFault::Kind::NotFound:
      break;
  }
  return reply;
}

// Compares the path alone, so refused and faulted requests count as well as served ones.
std::size_t FakeReleaseService::count_requests(std::string_view path) const {
  const auto all = server_.requests();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const RecordedRequest& r) { return r.path == path; }));
}

std::size_t FakeReleaseService::object_requests(std::string_view sha256) const {
  return count_requests(object_path(sha256));
}

std::size_t FakeReleaseService::all_object_requests() const {
  const auto all = server_.requests();
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const RecordedRequest& r) {
    return std::string_view(r.path).starts_with(objects_prefix);
  }));
}

std::size_t FakeReleaseService::root_requests(core::Product product) const {
  return count_requests(manifest_path(product));
}

std::size_t FakeReleaseService::key_requests() const { return count_requests(key_document_path); }

}  // namespace tavrin::testing
