#include "testing/https_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/ascii.h"

namespace tavrin::testing {
namespace {

constexpr std::chrono::seconds stall_wait_limit{10};
constexpr std::chrono::milliseconds start_poll_interval{1};
// Just under 256, so the pattern drifts against power-of-two block sizes: byte 256 is 5 and byte
// 4096 is 80, while byte 0 is 0. It repeats every 251 bytes.
constexpr std::uint64_t pattern_modulus = 251;

// Every path, whatever the method; routing is ours.
constexpr const char* any_path = R"([\s\S]*)";

using platform::iequals_ascii;

// The HTTP library files the peer's and our own address among the request
// headers; a client never sent them.
bool is_library_header(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Splits the raw target instead of using the library's decoded path, so percent escapes survive.
// "/a%20b?x=1" gives path "/a%20b" and query "x=1"; without a "?" the position is npos and the
// whole target becomes the path.
RecordedRequest record(const httplib::Request& request, std::string body) {
  RecordedRequest recorded;
  recorded.method = request.method;
  const auto query_start = request.target.find('?');
  recorded.path = request.target.substr(0, query_start);
  if (query_start != std::string::npos) recorded.query = request.target.substr(query_start + 1);
  for (const auto& [name, value] : request.headers) {
    if (!is_library_header(name)) recorded.headers.emplace_back(name, value);
  }
  recorded.body = std::move(body);
  recorded.client_port = request.remote_port;
  return recorded;
}

bool matches(const Route& route, const RecordedRequest& request) {
  if (route.method != request.method) return false;
  return route.is_prefix ? request.path.starts_with(route.path) : request.path == route.path;
}

// N of a single open range "bytes=N-"; other forms are not ours to honour.
std::optional<std::uint64_t> open_range_start(const RecordedRequest& request) {
  // Exactly one Range header, so the dereference below has a value to read.
  if (request.header_count("range") != 1) return std::nullopt;
  const std::string value = *request.header("range");
  constexpr std::string_view prefix = "bytes=";
  if (!value.starts_with(prefix) || !value.ends_with('-')) return std::nullopt;
  const char* first = value.data() + prefix.size();
  // Points at the closing "-", so the number has to fill everything between the prefix and it.
  // "bytes=500-" gives 500; "bytes=-" has no digits, "bytes=1-5-" stops at the first dash, and a
  // number too large for 64 bits sets an error, so all three give nullopt and the whole body is
  // sent.
  const char* last = value.data() + value.size() - 1;
  std::uint64_t start = 0;
  const auto [end, error] = std::from_chars(first, last, start);
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return start;
}

// One thread per connection, so any number of replies can be held back at
// once (a pool would queue the next connection behind them). Finished
// threads are joined as new ones come; the rest when the server stops.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  // Called by the library for each accepted connection. Erasing a finished worker destroys its
  // jthread, which joins it; this happens under the lock, so only workers whose flag is set may be
  // erased, or a held reply would block new connections.
  void enqueue(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    std::erase_if(workers_, [](const Worker& worker) { return worker.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::jthread([task = std::move(task), done] {
                          task();
                          // Set as the thread's last act, so the join in a later enqueue() has
                          // next to nothing to wait for. The flag is shared because the worker
                          // entry may move within the vector while the thread runs.
                          done->store(true);
                        }),
                        done});
  }

  void shutdown() override {
    std::vector<Worker> workers;
    {
      // The workers are swapped out under the lock and joined after it is released, so the mutex
      // is not held while replies finish.
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    workers.clear();  // joins
  }

 private:
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

// The HTTP library listens with a backlog of 5: a burst of connections (a
// download pool starting) would overflow it, and the dropped ones would wait
// a second for their SYN to be sent again. Widens the backlog of our
// listening socket, which the library does not hand out.
bool widen_backlog(int port) {
  // Needs /proc, so Linux. Goes through the process's open descriptors for the IPv4 socket that
  // listens on `port` and calls listen() on it again, which there only changes the backlog. False
  // when no such socket is found or the call fails. The server must already be bound.
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    int fd = -1;
    const std::string name = it->path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    int listening = 0;
    socklen_t listening_size = sizeof listening;
    sockaddr_in address{};
    socklen_t address_size = sizeof address;
    // Descriptors that are not sockets fail the first call and are passed over. The port in the
    // address is in network order, hence ntohs.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listening_size) == 0 && listening != 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_size) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
      return ::listen(fd, SOMAXCONN) == 0;
    }
  }
  return false;
}

void ignore_sigpipe() {
  // A static local is initialised once, even when several threads start servers, so the signal
  // disposition is set a single time per process.
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::ranges::count_if(
      headers, [&](const Header& header) { return iequals_ascii(header.first, name); }));
}

std::string pattern_bytes(std::uint64_t size) {
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % pattern_modulus);
  return bytes;
}

Reply Reply::ok(std::string body) { return with_status(200, std::move(body)); }

Reply Reply::with_status(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

Reply Reply::redirect(int status, std::string location) {
  return with_status(status).header("Location", std::move(location));
}

Reply& Reply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// Replaces a body given earlier, for instance to ok().
Reply& Reply::body_of_size(std::uint64_t size) {
  body = pattern_bytes(size);
  return *this;
}

Reply& Reply::honour_ranges() {
  ranges_honoured = true;
  return *this;
}

Reply& Reply::etag(std::string tag) {
  entity_tag = std::move(tag);
  return *this;
}

// Pacing is on only while chunk_bytes is above 0; with 0 the pause is never taken.
Reply& Reply::slow(std::uint64_t chunk_bytes, std::chrono::milliseconds pause) {
  delivery.chunk_bytes = chunk_bytes;
  delivery.pause = pause;
  return *this;
}

Reply& Reply::trickle(std::uint64_t chunk_bytes, std::chrono::milliseconds pause) {
  slow(chunk_bytes, pause);
  delivery.pause_first = true;
  return *this;
}

Reply& Reply::stall_after(std::uint64_t bytes) {
  delivery.stall_at = bytes;
  return *this;
}

Reply& Reply::cut_after(std::uint64_t bytes) {
  delivery.cut_at = bytes;
  return *this;
}

Route Route::get(std::string path) { return {"GET", std::move(path), false}; }
Route Route::post(std::string path) { return {"POST", std::move(path), false}; }
Route Route::put(std::string path) { return {"PUT", std::move(path), false}; }
Route Route::starting_with(std::string method, std::string prefix) {
  return {std::move(method), std::move(prefix), true};
}

// Lives on the heap at a fixed address, since the library's callbacks and the listener thread keep
// references to it.
struct LoopbackServer::State {
  using Step = std::variant<Reply, Handler>;
  // The steps are never empty once the lock is released: add() creates a script and pushes its
  // first step under one lock, which lets answer() index without a check.
  struct Script {
    Route route;
    std::vector<Step> steps;
    std::size_t next = 0;
  };

  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  int port = -1;

  mutable std::mutex mutex;
  // Notified when a reply stalls, when stalls are released and when the server stops. Its waiters
  // want different things, so each one checks its own condition and notify_all is needed.
  mutable std::condition_variable changed;
  std::vector<Script> scripts;
  Handler fallback;
  std::vector<RecordedRequest> log;
  std::size_t stalls_reached = 0;
  // Counts release_stalls() calls. A stalled reply waits for the number to change, so a release
  // frees the replies held at that moment and not later ones.
  std::uint64_t release_round = 0;
  bool stopping = false;

  // Lets the constructor stop waiting when the accept loop ended without ever running.
  std::atomic<bool> listen_returned{false};
  std::jthread listener;  // last: joined before the rest goes

  void add(Route route, Step step);
  void serve(const httplib::Request& request, httplib::Response& response, std::string body);
  Reply answer(const RecordedRequest& request);
  void send(const Reply& reply, const RecordedRequest& request, httplib::Response& response);
  bool pause(std::chrono::milliseconds duration);
  bool hold_stalled();
};

void LoopbackServer::State::add(Route route, Step step) {
  std::lock_guard lock(mutex);
  // An equal route (method, path and prefix flag) extends its script. A new one goes to the end,
  // which keeps the order that decides between overlapping routes.
  auto script = std::ranges::find(scripts, route, &Script::route);
  if (script == scripts.end()) script = scripts.insert(scripts.end(), {std::move(route), {}, 0});
  script->steps.push_back(std::move(step));
}

void LoopbackServer::State::serve(const httplib::Request& request, httplib::Response& response,
                                  std::string body) {
  RecordedRequest recorded = record(request, std::move(body));
  {
    std::lock_guard lock(mutex);
    // Logged before the answer is computed, so a handler that reads the log finds its own request
    // there.
    log.push_back(recorded);
  }
  const Reply reply = answer(recorded);
  // Ranges are the script's business: keep the library from cutting the body
  // on its own. The request object is the library's own mutable one.
  const_cast<httplib::Request&>(request).ranges.clear();
  send(reply, recorded, response);
}

Reply LoopbackServer::State::answer(const RecordedRequest& request) {
  Step step = Reply::with_status(404);
  {
    std::lock_guard lock(mutex);
    const auto script =
        std::ranges::find_if(scripts, [&](const Script& s) { return matches(s.route, request); });
    if (script != scripts.end()) {
      // The step is copied out, so it stays valid after the lock is dropped even if on() grows the
      // vector. With steps A, B and C, four requests get A, B, C and C, because `next` stops at
      // the last index.
      step = script->steps[script->next];
      if (script->next + 1 < script->steps.size()) ++script->next;
    } else if (fallback) {
      step = fallback;
    }
  }
  // Handlers run unlocked: they may take their time or read the log.
  if (const Handler* handler = std::get_if<Handler>(&step)) return (*handler)(request);
  return std::get<Reply>(step);
}

// Applies the entity tag first and the range second: a match turns the status into 304, and the
// range part then does not run because it wants a 200.
void LoopbackServer::State::send(const Reply& reply, const RecordedRequest& request,
                                 httplib::Response& response) {
  int status = reply.status;
  std::vector<Header> headers = reply.headers;
  std::string body = reply.body;
  if (reply.entity_tag) {
    headers.emplace_back("etag", *reply.entity_tag);
    // Both sides are optionals and the right one is set here, so a request without If-None-Match
    // compares unequal.
    if (request.header("if-none-match") == reply.entity_tag) {
      status = 304;
      body.clear();
    }
  }
  if (status == 200 && reply.ranges_honoured) {
    if (const auto start = open_range_start(request)) {
      const std::string size = std::to_string(body.size());
      if (*start < body.size()) {
        status = 206;
        headers.emplace_back("content-range", "bytes " + std::to_string(*start) + "-" +
                                                  std::to_string(body.size() - 1) + "/" + size);
        body.erase(0, *start);
      } else {
        status = 416;
        headers.emplace_back("content-range", "bytes */" + size);
        body.clear();
      }
    }
  }

  response.status = status;
  // An empty body gets no provider, so pacing, stalls and cuts have no effect on it.
  if (!body.empty()) {
    // A provider, not a plain body: the library leaves it uncompressed and
    // lets us pace, stall or cut it.
    auto bytes = std::make_shared<const std::string>(std::move(body));
    // Kept outside the lambda, whose own captures are const and may be copied with it. It limits a
    // reply to one stall.
    auto stalled = std::make_shared<bool>(false);
    const Reply::Delivery delivery = reply.delivery;
    response.set_content_provider(
        bytes->size(), "",
        [this, bytes, stalled, delivery](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // The library calls again with the new offset until the whole length is written. Each
          // call writes up to the nearest limit: with chunks of 100 and a stall at 250, the writes
          // end at 100, 200 and 250, then the reply holds, and the next one ends at 350.
          std::uint64_t stop = offset + length;
          if (delivery.cut_at) {
            // Returning false makes the library drop the connection, so the client gets fewer
            // bytes than Content-Length announced. Tested before the stall, so a cut at the same
            // offset wins.
            if (offset >= *delivery.cut_at) return false;
            stop = std::min<std::uint64_t>(stop, *delivery.cut_at);
          }
          if (delivery.stall_at && !*stalled) {
            if (offset >= *delivery.stall_at) {
              *stalled = true;
              // Writes nothing; once released, it returns true and the library asks again from the
              // same offset, now with the stall behind it.
              return hold_stalled();
            }
            stop = std::min<std::uint64_t>(stop, *delivery.stall_at);
          }
          if (delivery.chunk_bytes > 0) {
            // The first chunk goes out at once unless pause_first is set. A false from pause()
            // means the server is stopping, and the reply is abandoned.
            if ((offset > 0 || delivery.pause_first) && !pause(delivery.pause)) return false;
            stop = std::min<std::uint64_t>(stop, offset + delivery.chunk_bytes);
          }
          return sink.write(bytes->data() + offset, stop - offset);
        });
  }
  // The provider brought a Content-Type of its own; the script decides.
  response.headers.clear();
  // The library's header container is a multimap, so a repeated name is kept as several headers.
  for (const auto& [name, value] : headers) response.headers.emplace(name, value);
}

// True when the full duration passed, false as soon as the server is stopping. Notifications about
// stalls wake it too, but the predicate sends it back to wait.
bool LoopbackServer::State::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex);
  return !changed.wait_for(lock, duration, [&] { return stopping; });
}

// Counting the stall and reading the round happen under one lock. A test that saw the count
// through wait_for_stalls() and then releases is therefore sure to free this reply. Returns false
// when shutdown ended the wait.
bool LoopbackServer::State::hold_stalled() {
  std::unique_lock lock(mutex);
  ++stalls_reached;
  const std::uint64_t round = release_round;
  changed.notify_all();
  changed.wait(lock, [&] { return stopping || release_round != round; });
  return !stopping;
}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme,
                               std::uint16_t preferred_port)
    : state_(std::make_unique<State>()) {
  ignore_sigpipe();
  State& state = *state_;
  state.server = std::move(server);
  state.scheme = std::move(scheme);
  httplib::Server& http = *state.server;
  // False for instance when the TLS server could not use its certificate or key. The early return
  // leaves no listener thread, which the destructor checks for.
  if (!http.is_valid()) {
    ADD_FAILURE() << "loopback " << state.scheme << " server could not be set up";
    return;
  }
  // The library takes ownership of the queue.
  http.new_task_queue = [] { return new ThreadPerConnection(); };
  // One request per connection: no idle connection can hold up the destructor.
  http.set_keep_alive_max_count(1);
  http.set_keep_alive_timeout(1);
  // The library would wait for the body of a POST, PUT, PATCH or DELETE that
  // announces none until its read times out; such a request has no body.
  http.set_pre_routing_handler([&state](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    state.serve(request, response, {});
    // Handled ends the processing here, so the handlers registered below see only requests that
    // announce a body.
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto without_body = [&state](const httplib::Request& request, httplib::Response& response) {
    state.serve(request, response, {});
  };
  http.Get(any_path, without_body);
  http.Options(any_path, without_body);
  // Bodies are read raw, so the library neither parses nor caps form posts.
  const auto with_body = [&state](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& read) {
    // No service of ours takes multipart bodies, which the library would
    // only hand out in parts.
    if (request.is_multipart_form_data()) {
      response.status = 415;
      return;
    }
    std::string body;
    const bool complete = read([&](const char* data, std::size_t size) {
      body.append(data, size);
      return true;
    });
    // A body that broke off gets 400 and is neither logged nor scripted, so handlers are given
    // complete bodies.
    if (!complete) {
      response.status = 400;
      return;
    }
    state.serve(request, response, std::move(body));
  };
  http.Post(any_path, with_body);
  http.Put(any_path, with_body);
  http.Patch(any_path, with_body);
  http.Delete(any_path, with_body);

  // Falls back to an ephemeral port when the preferred one is taken, so callers must read the
  // address from port() or base_url(). Binding comes before the listener thread starts, so the
  // port is settled by then.
  state.port = preferred_port != 0 && http.bind_to_port("127.0.0.1", preferred_port)
                   ? preferred_port
                   : http.bind_to_any_port("127.0.0.1");
  if (state.port <= 0) {
    ADD_FAILURE() << "loopback " << state.scheme << " server could not bind 127.0.0.1";
    return;
  }
  if (!widen_backlog(state.port)) ADD_FAILURE() << "listening socket not found";
  state.listener = std::jthread([&state] {
    state.server->listen_after_bind();
    state.listen_returned = true;
  });
  // stop() is a no-op until the accept loop runs, so wait for it.
  while (!http.is_running() && !state.listen_returned) {
    std::this_thread::sleep_for(start_poll_interval);
  }
  if (!http.is_running()) ADD_FAILURE() << "loopback " << state.scheme << " server did not start";
}

LoopbackServer::~LoopbackServer() {
  {
    // Set under the lock, so a reply that has just tested the flag and is about to sleep cannot
    // miss the notification that follows.
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  if (state_->listener.joinable()) {
    // Joining the listener also waits for the connection threads, which the library shuts down as
    // its accept loop ends. With `stopping` not yet set, a stalled reply would keep this waiting.
    state_->server->stop();
    state_->listener.join();
  }
}

std::string LoopbackServer::base_url() const {
  return state_->scheme + "://127.0.0.1:" + std::to_string(state_->port);
}

std::string LoopbackServer::url(std::string_view path_and_query) const {
  return base_url() + std::string(path_and_query);
}

std::uint16_t LoopbackServer::port() const { return static_cast<std::uint16_t>(state_->port); }

void LoopbackServer::on(Route route, Reply reply) { state_->add(std::move(route), std::move(reply)); }

void LoopbackServer::on(Route route, Handler handler) { state_->add(std::move(route), std::move(handler)); }

void LoopbackServer::otherwise(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(handler);
}

void LoopbackServer::keep_connections(std::size_t requests) {
  // Zero is raised to 1, the value the constructor sets.
  state_->server->set_keep_alive_max_count(std::max<std::size_t>(requests, 1));
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

bool LoopbackServer::wait_for_stalls(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  // The count covers the server's whole life and does not fall on release: after two released
  // stalls, waiting for the next one takes a count of 3.
  return state_->changed.wait_for(lock, stall_wait_limit, [&] { return state_->stalls_reached >= count; });
}

void LoopbackServer::release_stalls() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->release_round;
  }
  state_->changed.notify_all();
}

HttpsServer::HttpsServer() : HttpsServer(std::make_shared<const TestCa>()) {}

// The base is constructed before ca_, so the certificate and key are read from `ca` before it is
// moved from.
HttpsServer::HttpsServer(std::shared_ptr<const TestCa> ca, std::uint16_t preferred_port)
    : LoopbackServer(std::make_unique<httplib::SSLServer>(ca->server_certificate(), ca->server_key()),
                     "https", preferred_port),
      ca_(std::move(ca)) {}

HttpServer::HttpServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}

}  // namespace tavrin::testing
