/*
 * One catch-all handler, installed at construction, builds each reply from the shared Mode, which
 * answer(), stall() and release() change under its mutex. Requests come from the server's own
 * record, and their bodies are parsed again on each call.
 */
#include "testing/fake_collector.h"

#include <mutex>

namespace tavrin::testing {

struct FakeCollector::Mode {
  std::mutex mutex;
  int status = 200;
  bool stalling = false;
};

std::optional<std::string> CollectorRequest::header(std::string_view name) const {
  RecordedRequest recorded;
  recorded.headers = headers;
  return recorded.header(name);
}

FakeCollector::FakeCollector() : mode_(std::make_shared<Mode>()) { answer_everything(); }

FakeCollector::FakeCollector(std::shared_ptr<const TestCa> ca)
    : mode_(std::make_shared<Mode>()), server_(std::move(ca)) {
  answer_everything();
}

void FakeCollector::answer_everything() {
  // The lambda holds its own reference to Mode, not `this`, so the state lives as long as the
  // handler.
  server_.otherwise([mode = mode_](const RecordedRequest&) {
    std::lock_guard lock(mode->mutex);
    Reply reply = Reply::with_status(mode->status, "{}").header("Content-Type", "application/json");
    if (mode->stalling) reply.stall_after(0);
    return reply;
  });
}

// Held answers are let go before server_ is destroyed, which happens after this body.
FakeCollector::~FakeCollector() { release(); }

std::string FakeCollector::endpoint() const { return server_.base_url(); }

const std::filesystem::path& FakeCollector::ca_file() const { return server_.ca_file(); }

void FakeCollector::answer(int status) {
  std::lock_guard lock(mode_->mutex);
  mode_->status = status;
}

void FakeCollector::stall() {
  std::lock_guard lock(mode_->mutex);
  mode_->stalling = true;
}

void FakeCollector::release() {
  {
    // Clear the flag first: a request handled just after release_stalls() would otherwise stall
    // anew.
    std::lock_guard lock(mode_->mutex);
    mode_->stalling = false;
  }
  server_.release_stalls();
}

bool FakeCollector::wait_for_stalls(std::size_t count) const { return server_.wait_for_stalls(count); }

std::vector<CollectorRequest> FakeCollector::requests() const {
  std::vector<CollectorRequest> out;
  for (RecordedRequest& request : server_.requests()) {
    // Parse before the body is moved out below; `false` turns a syntax error into a discarded
    // value instead of an exception.
    nlohmann::json json = nlohmann::json::parse(request.body, nullptr, false);
    out.push_back({std::move(request.method), std::move(request.path), std::move(request.headers),
                   std::move(request.body), std::move(json)});
  }
  return out;
}

std::vector<CollectorRequest> FakeCollector::requests(std::string_view path) const {
  std::vector<CollectorRequest> out = requests();
  std::erase_if(out, [&](const CollectorRequest& request) { return request.path != path; });
  return out;
}

}  // namespace tavrin::testing
