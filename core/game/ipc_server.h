// The pipe server of one running game: it hands the game short-lived access
// tokens from its account's TokenBroker, so the game never talks to the
// identity service.
//
// The pipe lives in the user's private pipe folder (without a private runtime
// folder, one made fresh for it and removed with the server) under a random
// name "tavrin-start-" + 32 hex digits (TAVRIN_LAUNCHER_IPC carries its
// path); the game gets a random 32-hex-digit nonce as the one line on its
// standard input.
//
// Guarantees:
// - Only the started game is served: a client whose process id is not the
//   game's, or that runs as another user, is closed at once without a word.
// - A connection must open with {"type":"hello","nonce":...} within 5 s of
//   connecting; the nonce is compared in constant time and is good for one
//   connection only, ever. A late, wrong or reused hello closes the
//   connection without a reply. The hello itself gets no reply.
// - A request line is at most 4,096 bytes with its line feed; a longer line,
//   malformed JSON, a second hello or the end of input closes the connection.
// - After its hello the game receives every new token value without asking
//   (pushes), and answers to its get_token requests.
// - Every reply is logged as the handoff event (never the token itself).
// - Dropping the runtime ends the server and all its connections without
//   waiting for them: accepting stops and every connection is closed at
//   once. A connection busy on a get_token (waiting for a token refresh)
//   drops its answer when the refresh ends, and only then does its thread
//   end; it holds what it uses until then. The threads are all named
//   "game-ipc".
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/game/token_broker.h"
#include "platform/local_pipe.h"
#include "platform/os_error.h"
#include "platform/process_info.h"

namespace tavrin::core::game {

inline constexpr std::chrono::seconds hello_deadline{5};
inline constexpr std::size_t max_request_line_bytes = 4096;
inline constexpr std::size_t ipc_read_buffer_bytes = 8192;
inline constexpr std::string_view pipe_name_prefix = "tavrin-start-";

struct IpcOptions {
  platform::Duration hello_deadline = game::hello_deadline;
};

// The running server; see the guarantees above.
class IpcRuntime {
 public:
  // Starts the accept thread, which waits for start() before it accepts.
  static std::expected<std::unique_ptr<IpcRuntime>, platform::OsError> create(
      platform::LocalPipeServer listener, std::string nonce, IpcOptions options);
  ~IpcRuntime();
  IpcRuntime(const IpcRuntime&) = delete;
  IpcRuntime& operator=(const IpcRuntime&) = delete;

  // Serves the game `game` with tokens of `broker` from now on; once only.
  void start(platform::ProcessId game, std::shared_ptr<TokenBroker> broker);
  // Stops accepting and closes every connection; returns without joining.
  void shutdown();
  // After shutdown(): joins every connection's thread. One busy on a
  // get_token ends once the token refresh it waits for has ended.
  void wait_for_connections();

  struct Shared;

 private:
  IpcRuntime() = default;
  std::shared_ptr<Shared> shared_;
  std::jthread accept_thread_;
};

// Made before the game starts; connections made before start_ipc_server
// wait and are served once it runs.
struct IpcServer {
  std::unique_ptr<IpcRuntime> runtime;
  std::string pipe_name;  // the pipe's path, for TAVRIN_LAUNCHER_IPC
  std::string nonce;      // for the game's standard input
};

// In the user's private pipe folder.
std::expected<IpcServer, platform::OsError> create_ipc_server(IpcOptions options = {});
std::expected<IpcServer, platform::OsError> create_ipc_server_in(const std::filesystem::path& folder,
                                                                 IpcOptions options = {});

// Serves the game `game` with tokens of `broker` from now on.
std::unique_ptr<IpcRuntime> start_ipc_server(IpcServer server, platform::ProcessId game,
                                             std::shared_ptr<TokenBroker> broker);

// 32 lower-case hexadecimal digits of 16 random bytes.
std::expected<std::string, platform::OsError> random_hex_name();

// Equal length and bytes, in time that depends on the length only.
bool same_nonce(std::string_view sent, std::string_view nonce);

}  // namespace tavrin::core::game
