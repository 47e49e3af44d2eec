/*
 * Plays a report service over HTTPS: a client asks for its limits, creates a report, uploads a
 * file to each slot the answer names, then finalizes. Each handler locks mutex_ for its whole run,
 * records the request, and lets a queued reply take the place of the normal answer. Otherwise
 * create stores the report and its signature, upload checks that signature and files the body, and
 * finalize succeeds once every slot has a file. Tests set tokens, allowances and hooks under the
 * same mutex and read back copies.
 */
#include "testing/fake_report_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/json/record.h"
#include "core/json/writer.h"

namespace tavrin::testing {
namespace {

using core::json::Elements;
using core::json::Members;
using core::json::Value;

// Bounds wait_for_requests, so a request that does not come makes it return false after ten
// seconds instead of blocking the test.
constexpr std::chrono::seconds wait_limit{10};

std::string compact(const Value& value) {
  core::json::Writer out;
  out.value(value);
  return std::move(out).finish_text();
}

Reply json_reply(int status, const Value& value) {
  return Reply::with_status(status, compact(value)).header("Content-Type", "application/json");
}

std::string percent_encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // isalnum is undefined for negative values, which a plain char may hold for bytes above 0x7F.
    // Encoding '/' as %2F keeps an id within one path segment, as upload splits at the first
    // slash.
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", b);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the percent sign: in "%41" i + 2 is 2 and the size 3, so it
    // becomes 'A', while the '%' of a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::uint64_t> size_of(const Value* attachment) {
  if (attachment == nullptr) return std::nullopt;
  const Value* size = attachment->find("size");
  if (size == nullptr || size->number() == nullptr) return std::nullopt;
  return std::stoull(size->number()->literal);
}

}  // namespace

FakeReportService::FakeReportService() { route(); }

FakeReportService::FakeReportService(std::shared_ptr<const TestCa> ca, std::uint16_t preferred_port)
    : server_(std::move(ca), preferred_port) {
  route();
}

// Creating matches the exact path; a POST to a path below /v1/reports/ goes to finalize, which
// checks the ending itself.
void FakeReportService::route() {
  server_.on(Route::get("/v1/limits"), [this](const RecordedRequest& r) { return limits(r); });
  server_.on(Route::post("/v1/reports"), [this](const RecordedRequest& r) { return create(r); });
  server_.on(Route::starting_with("POST", "/v1/reports/"),
             [this](const RecordedRequest& r) { return finalize(r); });
  server_.on(Route::starting_with("PUT", "/uploads/"),
             [this](const RecordedRequest& r) { return upload(r); });
}

FakeReportService::~FakeReportService() = default;

void FakeReportService::accept_token(std::string token) {
  std::lock_guard lock(mutex_);
  tokens_.insert(std::move(token));
}

void FakeReportService::accept_tokens_where(std::function<bool(std::string_view)> check) {
  std::lock_guard lock(mutex_);
  token_check_ = std::move(check);
}

void FakeReportService::set_remaining_today(std::uint32_t remaining) {
  std::lock_guard lock(mutex_);
  remaining_today_ = remaining;
}

void FakeReportService::set_limits_retry_after(std::optional<std::uint32_t> seconds) {
  std::lock_guard lock(mutex_);
  limits_retry_after_ = seconds;
}

void FakeReportService::set_create_answer(std::function<void(Members&)> adjust) {
  std::lock_guard lock(mutex_);
  adjust_create_ = std::move(adjust);
}

// The hook runs under mutex_, so it must not call a method here that locks it, such as reports()
// or queue_reply(); that would deadlock.
void FakeReportService::set_upload_hook(std::function<void(const RecordedRequest&)> hook) {
  std::lock_guard lock(mutex_);
  upload_hook_ = std::move(hook);
}

void FakeReportService::queue_reply(ReportRequest kind, Reply reply) {
  std::lock_guard lock(mutex_);
  scripted_[kind].push_back(std::move(reply));
}

Reply FakeReportService::refusal(int status, std::string code, std::optional<std::uint32_t> retry_after_s) {
  Members members{{"code", Value(std::move(code))}};
  if (retry_after_s) members.push_back({"retry_after_s", Value::unsigned_integer(*retry_after_s)});
  return json_reply(status, Value(std::move(members)));
}

std::vector<ServiceReport> FakeReportService::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::optional<ServiceReport> FakeReportService::report(std::string_view report_id) const {
  std::lock_guard lock(mutex_);
  for (const ServiceReport& r : reports_) {
    if (r.report_id == report_id) return r;
  }
  return std::nullopt;
}

std::vector<RecordedRequest> FakeReportService::requests(ReportRequest kind) const {
  std::lock_guard lock(mutex_);
  const auto it = seen_.find(kind);
  return it == seen_.end() ? std::vector<RecordedRequest>{} : it->second;
}

bool FakeReportService::wait_for_requests(ReportRequest kind, std::size_t count) const {
  std::unique_lock lock(mutex_);
  // The wait gives up the lock while it sleeps, which lets the handlers record requests. The
  // predicate is tested first, so requests that came earlier count at once.
  return changed_.wait_for(lock, wait_limit, [&] {
    const auto it = seen_.find(kind);
    return it != seen_.end() && it->second.size() >= count;
  });
}

// The caller holds mutex_. The request is recorded and waiters are woken before any answer is
// chosen, so scripted and refused requests count as well as normal ones.
std::optional<Reply> FakeReportService::take_scripted(ReportRequest kind, const RecordedRequest& request) {
  seen_[kind].push_back(request);
  changed_.notify_all();
  auto& queue = scripted_[kind];
  if (queue.empty()) return std::nullopt;
  Reply reply = std::move(queue.front());
  queue.pop_front();
  return reply;
}

// Returns nothing when the token is accepted, and the finished 401 otherwise. The caller holds
// mutex_, which stays locked while token_check_ runs.
std::optional<Reply> FakeReportService::check_token(const RecordedRequest& request) const {
  const std::optional<std::string> authorization = request.header("Authorization");
  constexpr std::string_view scheme = "Bearer ";
  if (authorization && authorization->starts_with(scheme)) {
    const std::string token = authorization->substr(scheme.size());
    if (tokens_.contains(token) || (token_check_ && token_check_(token))) return std::nullopt;
  }
  return refusal(401, "unauthorized");
}

Reply FakeReportService::limits(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // A scripted reply comes before the token check, so it is given even to a request without a
  // token.
  if (auto scripted = take_scripted(ReportRequest::Limits, request)) return *scripted;
  if (auto refused = check_token(request)) return *refused;
  Members answer{{"remaining_today", Value::unsigned_integer(remaining_today_)}};
  if (limits_retry_after_) answer.push_back({"retry_after_s", Value::unsigned_integer(*limits_retry_after_)});
  return json_reply(200, Value(std::move(answer)));
}

Reply FakeReportService::create(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto scripted = take_scripted(ReportRequest::Create, request)) return *scripted;
  if (auto refused = check_token(request)) return *refused;
  auto body = core::json::from_json<Value>(request.body);
  if (!body || body->object() == nullptr) return refusal(400, "payload_invalid");
  // Tested after the body, so a malformed report does not use up the allowance. With one left, a
  // create answers remaining_today 0 and the next gets 429.
  if (remaining_today_ == 0) return refusal(429, "rate_limited_daily", 3600);
  --remaining_today_;

  ServiceReport report;
  // Numbered from the count of stored reports: the first gets r-1, BR-0001 and signature s7.
  report.report_id = fmt::format("r-{}", reports_.size() + 1);
  report.display_id = fmt::format("BR-{:04}", reports_.size() + 1);
  report.body = request.body;
  const std::string signature = fmt::format("s{}", reports_.size() + 7);
  Elements uploads;
  // Adds one upload to the answer and the same slot to the report, keeping the two in step. The
  // slot is moved only in the last line, after its copies are in the answer.
  const auto ask_for = [&](std::string slot, std::optional<std::uint64_t> size) {
    Members headers;
    if (size) headers.push_back({"content-length", Value(std::to_string(*size))});
    headers.push_back({"x-upload-slot", Value(slot)});
    uploads.push_back(
        Value(Members{{"slot", Value(slot)},
                      {"url", Value(fmt::format("{}/uploads/{}/{}?sig={}", base_url(),
                                                percent_encode(report.report_id), slot, signature))},
                      {"headers", Value(std::move(headers))}}));
    report.upload_slots.push_back(std::move(slot));
  };
  if (const Value* shots = body->find("screenshots"); shots != nullptr && shots->array() != nullptr) {
    for (std::size_t i = 0; i < shots->array()->size(); ++i) {
      ask_for(fmt::format("screenshot-{}", i), size_of(&(*shots->array())[i]));
    }
  }
  if (const Value* log = body->find("log")) ask_for("log", size_of(log));

  Members answer{{"report_id", Value(report.report_id)},
                 {"display_id", Value(report.display_id)},
                 {"uploads", Value(std::move(uploads))},
                 {"remaining_today", Value::unsigned_integer(remaining_today_)}};
  if (adjust_create_) {
    adjust_create_(answer);
    // The service asks for the slots the answer names.
    report.upload_slots.clear();
    // A copy, since answer itself is still to be sent. Slots and id are read back from it so that
    // the stored report follows what the client is told; an entry without a text slot is passed
    // over.
    const Value adjusted(answer);
    if (const Value* listed = adjusted.find("uploads"); listed != nullptr && listed->array() != nullptr) {
      for (const Value& u : *listed->array()) {
        if (const Value* slot = u.find("slot"); slot != nullptr && slot->string() != nullptr) {
          report.upload_slots.push_back(*slot->string());
        }
      }
    }
    if (const Value* id = adjusted.find("report_id"); id != nullptr && id->string() != nullptr) {
      report.report_id = *id->string();
    }
  }
  // Must precede the move of report, whose id is the key, and follow the adjustment above, which
  // may have changed that id.
  signatures_[report.report_id] = signature;
  reports_.push_back(std::move(report));
  return json_reply(200, Value(std::move(answer)));
}

Reply FakeReportService::upload(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // Runs before the request is recorded, so wait_for_requests does not count an upload whose hook
  // is still running.
  if (upload_hook_) upload_hook_(request);
  if (auto scripted = take_scripted(ReportRequest::Upload, request)) return *scripted;
  // /uploads/<id>/<slot>
  const std::string_view rest = std::string_view(request.path).substr(std::string_view("/uploads/").size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return Reply::with_status(404);
  const std::string id = percent_decode(rest.substr(0, slash));
  const std::string slot(rest.substr(slash + 1));
  const auto signature = signatures_.find(id);
  // The signature in the query takes the place of the bearer token, which uploads do not check. An
  // unknown id and a wrong signature give the same 403.
  if (signature == signatures_.end() || request.query != "sig=" + signature->second)
    return Reply::with_status(403);
  for (ServiceReport& report : reports_) {
    if (report.report_id != id) continue;
    if (std::ranges::find(report.upload_slots, slot) == report.upload_slots.end())
      return Reply::with_status(403);
    report.files[slot] = request.body;
    return Reply::ok();
  }
  return Reply::with_status(403);
}

Reply FakeReportService::finalize(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto scripted = take_scripted(ReportRequest::Finalize, request)) return *scripted;
  if (auto refused = check_token(request)) return *refused;
  // /v1/reports/<id>/finalize
  std::string_view rest = std::string_view(request.path).substr(std::string_view("/v1/reports/").size());
  constexpr std::string_view suffix = "/finalize";
  if (!rest.ends_with(suffix)) return Reply::with_status(404);
  rest.remove_suffix(suffix.size());
  const std::string id = percent_decode(rest);
  for (ServiceReport& report : reports_) {
    if (report.report_id != id) continue;
    if (report.finalized) return refusal(409, "report_finalized");
    // An empty body still counts as uploaded, since only the presence of the slot is tested; a
    // report with no slots passes at once.
    for (const std::string& slot : report.upload_slots) {
      if (!report.files.contains(slot)) return refusal(409, "upload_missing");
    }
    report.finalized = true;
    return json_reply(200, Value(Members{}));
  }
  return refusal(404, "report_not_found");
}

}  // namespace tavrin::testing
