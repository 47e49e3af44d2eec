/*
 * Holds both ends of the show request. The constructor opens the socket and starts a thread in
 * serve(), which takes one client at a time and passes it to answer(). The mutex guards the
 * callback, the pending flag, the current client and the stop flag, which that thread shares with
 * on_show() and the destructor. ask_running_launcher_to_show() is the second launch's side and
 * uses the same line reader.
 */
#include "launcher/app/instance_channel.h"

#include <array>
#include <string>
#include <string_view>

#include "crash/panic.h"
#include "launcher/services/log.h"
#include "platform/file_ops.h"

namespace tavrin::launcher::app {

namespace {

constexpr std::string_view show_message = "show\n";
constexpr std::string_view shown_message = "shown\n";
constexpr std::size_t longest_line = 64;
// A client that says nothing for this long is closed.
constexpr std::chrono::seconds client_read_limit{2};

void warn_channel_closed(const std::string& reason) {
  core::log_event(core::Level::Warn, services::log_target, "A second launch cannot reach this launcher: {}",
                  reason);
}

// One line of at most longest_line bytes with its line feed, until `deadline`;
// none at the end of input, on an error or a longer line.
std::optional<std::string> read_line(platform::LocalPipeConnection& pipe,
                                     std::chrono::steady_clock::time_point deadline) {
  std::string line;
  std::array<char, longest_line> buffer{};
  // Only a line feed at the very end counts: "show\nx" in one read keeps the loop going and can no
  // longer equal "show\n".
  while (!line.ends_with('\n')) {
    const auto left = deadline - std::chrono::steady_clock::now();
    // Worked out anew for each read, so a client sending single bytes cannot stretch the limit.
    if (left <= std::chrono::steady_clock::duration::zero() || !pipe.set_read_timeout(left))
      return std::nullopt;
    auto n = pipe.read_some(buffer);
    if (!n || *n == 0) return std::nullopt;
    line.append(buffer.data(), *n);
    if (line.size() > longest_line) return std::nullopt;
  }
  return line;
}

}  // namespace

InstanceChannel::InstanceChannel(const std::filesystem::path& config_folder) {
  if (auto folder = make_instance_channel_folder(config_folder); !folder) {
    warn_channel_closed(folder.error().text());
    return;
  }
  const std::filesystem::path address = instance_channel_address(config_folder);
  // This launcher holds the single-instance lock, so a socket left by a
  // launcher that crashed is stale.
  (void)platform::remove_file(address);
  auto server = platform::LocalPipeServer::create(address);
  if (!server) {
    warn_channel_closed(server.error().text());
    return;
  }
  server_.emplace(std::move(*server));
  auto thread = crash::spawn_thread("instance-channel", [this] { serve(); });
  if (!thread) {
    warn_channel_closed(thread.error().text());
    // Without a thread the destructor returns early, so the server is dropped here.
    server_.reset();
    return;
  }
  thread_ = std::move(*thread);
}

InstanceChannel::~InstanceChannel() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Done under the lock, so answer() cannot let go of the connection meanwhile; it ends a read
    // in progress.
    if (client_ != nullptr) client_->shut_down();
  }
  server_->stop();
  thread_.join();
}

void InstanceChannel::on_show(std::function<void()> show) {
  bool pending = false;
  {
    std::lock_guard lock(mutex_);
    show_ = show;
    // Clearing the flag turns several early shows into one run.
    pending = std::exchange(show_pending_, false);
  }
  // Runs outside the lock, so the callback may itself call on_show().
  if (pending && show) show();
}

void InstanceChannel::serve() {
  for (;;) {
    auto accepted = server_->accept();
    if (!accepted || !*accepted) return;
    if (!(*accepted)->peer.same_user) continue;
    answer((*accepted)->connection);
  }
}

void InstanceChannel::answer(platform::LocalPipeConnection& client) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    client_ = &client;
  }
  const bool show =
      read_line(client, std::chrono::steady_clock::now() + client_read_limit) == std::string(show_message);
  // Answered before the callback runs, so a slow window does not use up the asker's time.
  if (show) (void)client.write_all(shown_message);
  client.shut_down();
  std::function<void()> run;
  {
    std::lock_guard lock(mutex_);
    // The connection ends once serve() moves on, so the destructor must not find it here.
    client_ = nullptr;
    if (show) {
      if (show_) {
        run = show_;
      } else {
        show_pending_ = true;
      }
    }
  }
  if (run) run();
}

bool ask_running_launcher_to_show(const std::filesystem::path& config_folder,
                                  std::chrono::milliseconds timeout) {
  const std::filesystem::path address = instance_channel_address(config_folder);
  if (address.empty()) return false;
  // Taken before connecting, so time spent there leaves less for the answer.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pipe = platform::connect_local_pipe(address);
  if (!pipe || !pipe->write_all(show_message)) return false;
  return read_line(*pipe, deadline) == std::string(shown_message);
}

}  // namespace tavrin::launcher::app
