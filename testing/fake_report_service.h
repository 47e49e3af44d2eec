// A bug-report service on the loopback HTTPS server, for the uploader's tests.
//
// It serves what the uploader talks to:
//   GET  /v1/limits                   the daily quota ({"remaining_today": n,
//                                     "retry_after_s": s} as set);
//   POST /v1/reports                  creates a report from the JSON body: one
//                                     upload per screenshot ("screenshot-N")
//                                     and one for the log ("log"), each with a
//                                     "content-length" header stating the size
//                                     the body announced; counts the quota down;
//   PUT  /uploads/<id>/<slot>?sig=... the presigned upload addresses, on the same
//                                     server; the body is kept per slot;
//   POST /v1/reports/<id>/finalize    200 once every slot was uploaded, else
//                                     409 "upload_missing"; 409
//                                     "report_finalized" when it was already;
//                                     404 "report_not_found" for an unknown id.
// Service requests need "Authorization: Bearer <token>" with an accepted token,
// else 401 "unauthorized"; uploads need none.
//
// Scripted replies (a refusal code, a fault, a slow or stalled answer) can
// stand in for the next answers of each kind, and the create answer can be
// changed before it is sent (other slots, other headers, an odd report id).
// Every request is in the server's log; wait_for_requests() lets a test
// synchronise with a request made on another thread. Handlers run on the
// server's threads; every method may be called from the test's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/net/http_client.h"
#include "testing/https_server.h"

namespace tavrin::testing {

// A report as the service holds it.
struct ServiceReport {
  std::string report_id;
  std::string display_id;
  std::string body;                          // the create request's body as sent
  std::vector<std::string> upload_slots;     // asked for in the create answer
  std::map<std::string, std::string> files;  // slot -> uploaded bytes (the last upload)
  bool finalized = false;
};

enum class ReportRequest { Limits, Create, Upload, Finalize };

class FakeReportService {
 public:
  FakeReportService();
  // Serves under a certificate of `ca`, beside other services of that
  // authority; at `preferred_port` when it is not 0 and free (HttpsServer).
  explicit FakeReportService(std::shared_ptr<const TestCa> ca, std::uint16_t preferred_port = 0);
  ~FakeReportService();
  FakeReportService(const FakeReportService&) = delete;
  FakeReportService& operator=(const FakeReportService&) = delete;

  // "https://127.0.0.1:<port>", without a trailing slash.
  std::string base_url() const { return server_.base_url(); }
  core::TrustAnchor trust() const { return core::TrustAnchor::file(server_.ca_file()); }
  const std::filesystem::path& ca_file() const { return server_.ca_file(); }
  HttpsServer& server() { return server_; }

  // ---- What it answers
  void accept_token(std::string token);
  // Also accepts every token the check passes (e.g. an identity service's
  // own); runs on the server's threads.
  void accept_tokens_where(std::function<bool(std::string_view)> check);
  void set_remaining_today(std::uint32_t remaining);
  void set_limits_retry_after(std::optional<std::uint32_t> seconds);
  // Runs on each create answer ({"report_id", "display_id", "uploads",
  // "remaining_today"}) before it is sent; the service keeps its own record
  // of the slots it asked for.
  void set_create_answer(std::function<void(core::json::Members&)> adjust);

  // Runs on each upload request as it arrives, on the server's thread, before
  // it is answered (to act while the uploader is between two uploads).
  void set_upload_hook(std::function<void(const RecordedRequest&)> hook);

  // The next answers to requests of that kind, in order, instead of the
  // service's own (the request is still logged, an upload's bytes are not kept).
  void queue_reply(ReportRequest kind, Reply reply);
  // An error answer: {"code": code} (and "retry_after_s" when given).
  static Reply refusal(int status, std::string code,
                       std::optional<std::uint32_t> retry_after_s = std::nullopt);

  // ---- What it saw
  std::vector<ServiceReport> reports() const;
  std::optional<ServiceReport> report(std::string_view report_id) const;
  std::vector<RecordedRequest> requests(ReportRequest kind) const;
  // Waits up to a few seconds until this many requests of the kind arrived.
  bool wait_for_requests(ReportRequest kind, std::size_t count) const;

 private:
  Reply limits(const RecordedRequest& request);
  Reply create(const RecordedRequest& request);
  Reply upload(const RecordedRequest& request);
  Reply finalize(const RecordedRequest& request);
  // Under the lock: the request logged, and a queued reply when one waits.
  std::optional<Reply> take_scripted(ReportRequest kind, const RecordedRequest& request);
  // Under the lock: an answer for a request without an accepted token.
  std::optional<Reply> check_token(const RecordedRequest& request) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::set<std::string, std::less<>> tokens_;
  std::function<bool(std::string_view)> token_check_;
  std::uint32_t remaining_today_ = 50;
  std::optional<std::uint32_t> limits_retry_after_;
  std::function<void(core::json::Members&)> adjust_create_;
  std::function<void(const RecordedRequest&)> upload_hook_;
  std::map<ReportRequest, std::deque<Reply>> scripted_;
  std::map<ReportRequest, std::vector<RecordedRequest>> seen_;
  std::vector<ServiceReport> reports_;
  std::map<std::string, std::string> signatures_;  // report id -> upload signature
  // Last, so it stops (and its handlers end) before the state above goes.
  HttpsServer server_;

  void route();
};

}  // namespace tavrin::testing
