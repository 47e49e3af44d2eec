// One launcher per user: a second launch asks the running one to show its
// window, then ends. The running launcher listens from the moment it holds
// the single-instance lock, long before its window exists, on a local socket
// that only the same user can reach; the one message is "show", answered
// with "shown" at once, and nothing else is read from the socket. A "show"
// taken before the window exists is kept and carried out once it does.
//
// The socket lies in a folder of its own under the config folder, created
// and kept closed to group and others, so no other user can put anything in
// its place: not a socket of their own that takes a second launch's "show"
// (that launch would end without a word), nor a file that keeps the channel
// from opening. A client of another user is closed without a word. A
// channel that cannot open is a warning in the log; the launcher runs
// without it.
//
// The channel serves on its own thread ("instance-channel"), which its
// destructor stops and joins: a client that connects and says nothing is
// cut off then, never waited for.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/local_pipe.h"
#include "platform/os_error.h"

namespace tavrin::launcher::app {

// The channel's address for the launcher of `config_folder`: on POSIX the
// socket "channel" in the folder "instance" under it. None (empty) for a
// config folder that is not an absolute path.
std::filesystem::path instance_channel_address(const std::filesystem::path& config_folder);
// Creates the channel's folder, or closes an existing one to group and others.
std::expected<void, platform::OsError> make_instance_channel_folder(
    const std::filesystem::path& config_folder);

class InstanceChannel {
 public:
  // Listens while it lives. Call it only while holding the single-instance
  // lock: a socket left at the address by a launcher that crashed is removed.
  explicit InstanceChannel(const std::filesystem::path& config_folder);
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  bool listening() const { return thread_.joinable(); }
  // From now on `show` runs, on the channel's thread, for every "show"; when
  // shows were taken before, it runs once at once, on the calling thread.
  void on_show(std::function<void()> show);

 private:
  void serve();
  void answer(platform::LocalPipeConnection& client);

  std::optional<platform::LocalPipeServer> server_;
  std::mutex mutex_;
  std::function<void()> show_;
  bool show_pending_ = false;
  platform::LocalPipeConnection* client_ = nullptr;  // the one being answered
  bool stopping_ = false;
  std::jthread thread_;
};

// Asks the running launcher to show its window; true when it answered that
// it took the message within `timeout`. False when nothing listens or the
// answer does not come.
bool ask_running_launcher_to_show(const std::filesystem::path& config_folder,
                                  std::chrono::milliseconds timeout);

}  // namespace tavrin::launcher::app
