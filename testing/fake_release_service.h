// A release service on the loopback HTTPS server, serving what ReleaseBuilder
// makes, with faults on request.
//
//   FakeReleaseService service;
//   BuiltRelease release = ReleaseBuilder(service.objects_url()).file(...).build();
//   service.publish(release);              // root, key document, objects
//   service.script_object(sha, {ObjectFault::unavailable(2s), ObjectFault::cut_after(1000)});
//   ... run the code under test against service.manifest_url() ...
//   EXPECT_EQ(service.object_requests(sha), 3u);
//
// What it answers (every other path is 404):
//   - "/.well-known/tavrin-release-key.json": the key document, once one is
//     served (publish() serves the release's own unless one was set);
//   - each product's manifest address ("/game/x86_64-pc-windows-msvc/
//     manifest.json", "/launcher/..."): the published root with its
//     "x-tavrin-signature" and "etag"; 304 to an If-None-Match equal to that
//     tag; 404 while no release is published; or a reply scripted whole;
//   - "/objects/<sha256>": every object published so far (roots may change,
//     objects stay), byte ranges "bytes=N-" honoured; each object may carry a
//     script of faults that its next requests take one by one;
//   - "/<product>/releases/<version>/notes.md" and "/servers.json" as served.
// The service is thread-safe; the server answers on its own threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/product.h"
#include "testing/https_server.h"
#include "testing/release_builder.h"

namespace tavrin::testing {

// One scripted answer to one object request.
struct ObjectFault {
  enum class Kind { Unavailable, CutAfter, StallAfter, Trickle, Slow, NotFound, Corrupt, IgnoreRanges };
  Kind kind = Kind::NotFound;
  std::uint64_t bytes = 0;
  std::chrono::seconds retry_after{0};
  std::chrono::milliseconds pause{0};

  // 503 with "Retry-After: <seconds>".
  static ObjectFault unavailable(std::chrono::seconds retry_after);
  // The body (or the asked range) cut after `bytes` bytes.
  static ObjectFault cut_after(std::uint64_t bytes);
  // The body (or the asked range) sends `bytes` bytes, then nothing more
  // until server().release_stalls() or the end of the service; the
  // connection stays open. server().wait_for_stalls() tells when it holds.
  static ObjectFault stall_after(std::uint64_t bytes);
  // The body (or the asked range) sent `bytes` bytes at a time with `pause`
  // before each piece: a server that keeps the transfer alive without ever
  // letting it get anywhere.
  static ObjectFault trickle(std::uint64_t bytes, std::chrono::milliseconds pause);
  // As trickle, but the first piece goes at once: every attempt gets a little further.
  static ObjectFault slow(std::uint64_t bytes, std::chrono::milliseconds pause);
  static ObjectFault not_found();
  // The right length with one byte changed.
  static ObjectFault corrupt();
  // 200 with the whole body whatever range was asked for.
  static ObjectFault ignore_ranges();
};

class FakeReleaseService {
 public:
  FakeReleaseService();
  // At `preferred_port` when it is not 0 and free (HttpsServer).
  explicit FakeReleaseService(std::shared_ptr<const TestCa> ca, std::uint16_t preferred_port = 0);
  ~FakeReleaseService();
  FakeReleaseService(const FakeReleaseService&) = delete;
  FakeReleaseService& operator=(const FakeReleaseService&) = delete;

  HttpsServer& server() { return server_; }
  // The file a client trusts to reach the service.
  const std::filesystem::path& ca_file() const { return server_.ca_file(); }

  std::string manifest_url(core::Product product = core::Product::Game) const;
  std::string objects_url() const;
  std::string key_document_url() const;
  std::string servers_url() const;
  // Path only, as the server sees it.
  std::string manifest_path(core::Product product = core::Product::Game) const;
  static std::string object_path(std::string_view sha256);

  // Serves the release's root for the product, adds its objects and, when
  // no key document was set, serves the release's key document.
  void publish(const BuiltRelease& release, core::Product product = core::Product::Game);
  // Switches the product's root alone (older, newer or equivocating roots).
  void serve_root(std::string body, std::string signature, core::Product product = core::Product::Game);
  // Exactly this reply for the product's manifest address.
  void serve_root_reply(Reply reply, core::Product product = core::Product::Game);

  void serve_key_document(std::string json);
  void remove_key_document();

  void add_object(std::string bytes);
  // The object's next requests take these answers in order, then it is
  // served normally again.
  void script_object(std::string_view sha256, std::vector<ObjectFault> faults);

  void serve_notes(std::string_view version, std::string text, core::Product product = core::Product::Game);
  void serve_server_list(std::string json);

  // Requests that reached the service, by what they asked for.
  std::size_t object_requests(std::string_view sha256) const;
  std::size_t all_object_requests() const;
  std::size_t root_requests(core::Product product = core::Product::Game) const;
  std::size_t key_requests() const;
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

 private:
  Reply answer(const RecordedRequest& request);
  Reply answer_object(std::string_view sha256);
  std::size_t count_requests(std::string_view path) const;

  mutable std::mutex mutex_;
  std::map<core::Product, Reply> roots_;  // none: 404, no release
  std::optional<std::string> key_document_;
  bool key_document_set_ = false;
  std::map<std::string, std::string, std::less<>> objects_;
  std::map<std::string, std::deque<ObjectFault>, std::less<>> faults_;
  std::map<std::string, std::string, std::less<>> texts_;  // notes and server list, by path
  // Last, so it stops (and joins its threads) before the state above goes.
  HttpsServer server_;
};

}  // namespace tavrin::testing
