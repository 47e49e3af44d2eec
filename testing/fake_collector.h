// A loopback OpenTelemetry collector for tests: an HTTPS server on 127.0.0.1
// that takes OTLP/HTTP JSON posts on any path, records every request (path,
// headers, body, and the body parsed as JSON), and answers 200 "{}" unless a
// test asks for an error status or a stall.
//
//   FakeCollector collector;
//   collector.answer(503);        // later requests get 503
//   collector.stall();            // later answers hold until release()
//   auto logs = collector.requests("/v1/logs");
//
// A stalled answer sends its status and headers, then holds the body until
// release() or the collector's end, so a client waits as on a hung peer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/https_server.h"

namespace tavrin::testing {

struct CollectorRequest {
  std::string method;
  std::string path;
  std::vector<Header> headers;
  std::string body;
  nlohmann::json json;  // discarded (is_discarded()) when the body is not JSON

  // The first value of a header, its name compared without letter case.
  std::optional<std::string> header(std::string_view name) const;
};

class FakeCollector {
 public:
  FakeCollector();
  // Serves under a certificate of `ca`, to share one authority with other services.
  explicit FakeCollector(std::shared_ptr<const TestCa> ca);
  ~FakeCollector();
  FakeCollector(const FakeCollector&) = delete;
  FakeCollector& operator=(const FakeCollector&) = delete;

  // "https://127.0.0.1:<port>", without a trailing slash.
  std::string endpoint() const;
  // The authority a client trusts to reach the collector.
  const std::filesystem::path& ca_file() const;

  // The status of later answers (200 at first).
  void answer(int status);
  // Holds later answers until release(); release() answers the held ones and
  // ends the stalling.
  void stall();
  void release();
  // Waits a few seconds at most until `count` answers in all have stalled.
  bool wait_for_stalls(std::size_t count) const;

  // Every request so far, in arrival order; or those to one path.
  std::vector<CollectorRequest> requests() const;
  std::vector<CollectorRequest> requests(std::string_view path) const;

 private:
  struct Mode;
  void answer_everything();
  std::shared_ptr<Mode> mode_;
  HttpsServer server_;
};

}  // namespace tavrin::testing
