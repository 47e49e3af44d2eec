#include "core/game/ipc_server.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/events/events.h"
#include "crash/panic.h"
#include "platform/hex.h"
#include "platform/random.h"
#include "platform/utf8.h"

namespace tavrin::core::game {
namespace {

constexpr StaticText ipc_target = "tavrin_launcher_core::ipc";
constexpr std::string_view ipc_thread_name = "game-ipc";

// Lines of one connection, through a buffer of ipc_read_buffer_bytes.
class LineReader {
 public:
  explicit LineReader(platform::LocalPipeConnection& pipe) : pipe_(pipe) {}

  // One line with its line feed, at most max_request_line_bytes; none at the
  // end of input, on a read error, a passed deadline or an over-long line.
  std::optional<std::string> read_line(std::optional<platform::SteadyTime> deadline) {
    std::string line;
    for (;;) {
      while (start_ < end_) {
        char c = buffer_[start_++];
        line += c;
        if (c == '\n') return line;
        if (line.size() >= max_request_line_bytes) return std::nullopt;
      }
      if (deadline) {
        auto left = *deadline - std::chrono::steady_clock::now();
        if (left <= platform::Duration::zero()) return std::nullopt;
        if (!pipe_.set_read_timeout(left)) return std::nullopt;
      }
      auto n = pipe_.read_some(buffer_);
      if (!n || *n == 0) return std::nullopt;
      start_ = 0;
      end_ = *n;
    }
  }

 private:
  platform::LocalPipeConnection& pipe_;
  std::array<char, ipc_read_buffer_bytes> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

bool same_nonce(std::string_view sent, std::string_view nonce) {
  if (sent.size() != nonce.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    difference |= static_cast<unsigned char>(sent[i] ^ nonce[i]);
  }
  return difference == 0;
}

std::expected<std::string, platform::OsError> random_hex_name() {
  std::array<std::byte, 16> bytes{};
  if (auto filled = platform::fill_random(bytes); !filled) return std::unexpected(filled.error());
  return platform::to_hex_lower(bytes);
}

// Owned by the runtime and by every connection thread, so that a connection
// still busy when the runtime goes (a get_token waiting for a refresh) keeps
// what it uses until it ends.
struct IpcRuntime::Shared : std::enable_shared_from_this<IpcRuntime::Shared> {
  struct Connection {
    std::shared_ptr<platform::LocalPipeConnection> pipe;
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  Shared(platform::LocalPipeServer listener, std::string nonce, IpcOptions options)
      : listener(std::move(listener)), nonce(std::move(nonce)), options(options) {}
  // The last owner may be a connection thread ending: that thread is let go
  // (it is past its work); the others have ended and are joined.
  ~Shared() {
    for (Connection& connection : connections) {
      if (connection.thread.get_id() == std::this_thread::get_id()) connection.thread.detach();
    }
  }

  // Until the runtime goes: the pipe's path leaves with it, whatever a
  // connection still does.
  std::optional<platform::LocalPipeServer> listener;
  const std::string nonce;
  const IpcOptions options;
  std::atomic<bool> nonce_used{false};

  std::mutex mutex;
  std::condition_variable started;
  bool shutting_down = false;
  std::optional<platform::ProcessId> game;
  std::shared_ptr<TokenBroker> broker;
  std::vector<Connection> connections;

  void accept_ipc_connections();
  void serve_ipc_connection(platform::LocalPipeConnection& pipe, platform::ProcessId client,
                            std::stop_token stop);
  bool reply(platform::LocalPipeConnection& pipe, std::mutex& write_mutex, platform::ProcessId client,
             const TokenResult& result, bool pushed);
};

void IpcRuntime::Shared::accept_ipc_connections() {
  platform::ProcessId game_pid = 0;
  {
    std::unique_lock lock(mutex);
    started.wait(lock, [&] { return shutting_down || game.has_value(); });
    if (shutting_down) return;
    game_pid = *game;
  }
  for (;;) {
    auto accepted = listener->accept();
    // An accept error ends accepting; connections being served go on.
    if (!accepted || !*accepted) return;
    auto& [connection, peer] = **accepted;
    // Only the game is served; any other client, and one that could not be
    // named, is closed without a word, and accepting goes on.
    if (peer.pid != game_pid || !peer.same_user) continue;

    auto pipe = std::make_shared<platform::LocalPipeConnection>(std::move(connection));
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex);
    if (shutting_down) return;
    // Finished connections leave the list as new ones come.
    std::erase_if(connections, [](const Connection& c) { return c.done->load(); });
    auto thread = crash::spawn_thread(
        std::string(ipc_thread_name),
        [self = shared_from_this(), pipe, done, client = game_pid](std::stop_token stop) mutable {
          self->serve_ipc_connection(*pipe, client, stop);
          pipe->shut_down();
          done->store(true);
          self.reset();
        });
    if (!thread) continue;  // the connection closes as it is dropped
    connections.push_back({pipe, done, std::move(*thread)});
  }
}

bool IpcRuntime::Shared::reply(platform::LocalPipeConnection& pipe, std::mutex& write_mutex,
                               platform::ProcessId client, const TokenResult& result, bool pushed) {
  const IpcReply answer = game_token_reply(result);
  std::string line = serialize_ipc_reply(answer);
  line += '\n';
  bool written = false;
  {
    std::lock_guard lock(write_mutex);
    written = pipe.write_all(line).has_value();
  }
  const auto* token = std::get_if<TokenReply>(&answer);
  auto event = log_event(Level::Info, ipc_target, "game token handoff");
  event.field("event.name", "tavrin.launcher.token_handoff")
      .field("client_pid", client)
      .field("pushed", pushed)
      .field("available", token != nullptr);
  if (token) event.field("expires_at", token->expires_at);
  event.field("succeeded", written);
  return written;
}

void IpcRuntime::Shared::serve_ipc_connection(platform::LocalPipeConnection& pipe, platform::ProcessId client,
                                              std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + options.hello_deadline;
  // The value current now counts as seen: only later changes are pushed.
  std::uint64_t seen = broker->watch().current().version;
  LineReader reader(pipe);

  auto hello_line = reader.read_line(deadline);
  if (!hello_line) return;
  auto hello = parse_ipc_request(*hello_line);
  if (!hello || !std::holds_alternative<Hello>(*hello)) return;
  if (!same_nonce(std::get<Hello>(*hello).nonce, nonce)) return;
  // One exchange, so of two connections racing with the right nonce only one wins.
  if (nonce_used.exchange(true)) return;
  if (!pipe.set_read_timeout(std::nullopt)) return;

  std::mutex write_mutex;
  auto pusher = crash::spawn_thread(std::string(ipc_thread_name), [&](std::stop_token push_stop) {
    for (;;) {
      auto next = broker->watch().wait_newer(seen, push_stop);
      if (!next) return;
      seen = next->version;
      if (!reply(pipe, write_mutex, client, next->value, true)) {
        pipe.shut_down();
        return;
      }
    }
  });
  if (!pusher) return;
  std::stop_callback stop_pushing(stop, [&] { pusher->request_stop(); });

  while (!stop.stop_requested()) {
    auto line = reader.read_line(std::nullopt);
    if (!line) break;
    auto request = parse_ipc_request(*line);
    if (!request || !std::holds_alternative<GetToken>(*request)) break;
    TokenResult token = broker->current_game_token();
    // The game is gone while its token was being refreshed: nobody to answer.
    if (stop.stop_requested()) break;
    if (!reply(pipe, write_mutex, client, token, false)) break;
  }
  pipe.shut_down();
  pusher->request_stop();
}

// ---- IpcRuntime

std::expected<std::unique_ptr<IpcRuntime>, platform::OsError> IpcRuntime::create(
    platform::LocalPipeServer listener, std::string nonce, IpcOptions options) {
  std::unique_ptr<IpcRuntime> runtime(new IpcRuntime());
  runtime->shared_ = std::make_shared<Shared>(std::move(listener), std::move(nonce), options);
  Shared* shared = runtime->shared_.get();
  auto thread =
      crash::spawn_thread(std::string(ipc_thread_name), [shared] { shared->accept_ipc_connections(); });
  if (!thread) return std::unexpected(thread.error());
  runtime->accept_thread_ = std::move(*thread);
  return runtime;
}

void IpcRuntime::start(platform::ProcessId game, std::shared_ptr<TokenBroker> broker) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->game) return;
    shared_->broker = std::move(broker);
    shared_->game = game;
  }
  shared_->started.notify_all();
}

void IpcRuntime::shutdown() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->shutting_down = true;
    for (auto& connection : shared_->connections) {
      connection.thread.request_stop();
      connection.pipe->shut_down();
    }
  }
  shared_->started.notify_all();
  shared_->listener->stop();
}

void IpcRuntime::wait_for_connections() {
  std::vector<Shared::Connection> connections;
  {
    std::lock_guard lock(shared_->mutex);
    connections.swap(shared_->connections);
  }
  // This runtime still owns `shared_`, so no connection thread is its last
  // owner and each can be joined.
  for (auto& connection : connections) {
    if (connection.thread.joinable()) connection.thread.join();
  }
}

IpcRuntime::~IpcRuntime() {
  if (!shared_) return;
  shutdown();
  // Accepting ends at once; connections end on their own (see Shared).
  if (accept_thread_.joinable()) accept_thread_.join();
  shared_->listener.reset();
}

// ---- creation

std::expected<IpcServer, platform::OsError> create_ipc_server_in(const std::filesystem::path& folder,
                                                                 IpcOptions options) {
  auto name = random_hex_name();
  if (!name) return std::unexpected(name.error());
  auto path = folder / (std::string(pipe_name_prefix) + *name);
  auto listener = platform::LocalPipeServer::create(path);
  if (!listener) return std::unexpected(listener.error());
  auto nonce = random_hex_name();
  if (!nonce) return std::unexpected(nonce.error());
  auto runtime = IpcRuntime::create(std::move(*listener), *nonce, options);
  if (!runtime) return std::unexpected(runtime.error());
  return IpcServer{std::move(*runtime), platform::path_to_utf8(path), std::move(*nonce)};
}

std::expected<IpcServer, platform::OsError> create_ipc_server(IpcOptions options) {
  auto folder = platform::private_pipe_folder();
  if (!folder) return std::unexpected(folder.error());
  return create_ipc_server_in(*folder, options);
}

std::unique_ptr<IpcRuntime> start_ipc_server(IpcServer server, platform::ProcessId game,
                                             std::shared_ptr<TokenBroker> broker) {
  server.runtime->start(game, std::move(broker));
  return std::move(server.runtime);
}

}  // namespace tavrin::core::game
