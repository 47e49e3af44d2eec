/*
 * Drives the launcher's own sign-in, install and update code against demo services running as a
 * child process, and calls the caller's functions for the pictures and for play. The tour is one
 * straight run: each step builds on what the earlier ones left (environment variables, the parsed
 * services.json, the installation), and the first failure returns as text. ServicesProcess joins
 * the two processes: a reader thread collects the child's output, and the tour blocks on lines in
 * it where it must know that the services have got somewhere. The child lives as long as the
 * tour's local handle, so returning, early or at the end, stops it.
 */
#include "testing/demo_tour/demo_tour.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/auth/accounts.h"
#include "core/auth/auth_client.h"
#include "core/auth/cancellable_clock.h"
#include "core/auth/device_sign_in.h"
#include "core/auth/tokens.h"
#include "core/game/account_link.h"
#include "core/game/installed_game.h"
#include "core/install/installation.h"
#include "core/install/signed_root.h"
#include "core/net/http_fetch.h"
#include "core/net/release_http.h"
#include "core/net/service_config.h"
#include "core/patch/install_run.h"
#include "launcher/app/startup.h"
#include "platform/clock.h"
#include "testing/child_process.h"
#include "testing/demo_services/demo_content.h"
#include "testing/demo_services/demo_services.h"

namespace tavrin::testing::demo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An unexpected converts to an expected of whatever value type, so functions with different
// results can all return this.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Binary mode keeps the bytes as they are. An empty file gives an empty string, not an error.
std::expected<std::string, std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits each line at its first '=', so "A=b=c" gives A the value "b=c". Lines without '=' are
// skipped, and of a repeated key the first value stays, because emplace does not overwrite.
std::map<std::string, std::string> environment_entries(std::string_view text) {
  std::map<std::string, std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline gives npos, which min turns into the text's size; start then
    // becomes size + 1 and the loop ends.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (const auto equals = line.find('='); equals != std::string_view::npos) {
      entries.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    start = end + 1;
  }
  return entries;
}

// The demo services as a child process, their output kept in a log file and
// watched for the lines the tour waits on. Stopped (SIGTERM) when dropped.
class ServicesProcess {
 public:
  // Returns only after the child has printed a line starting with "Stop:", the sign the tour takes
  // for the services being up; their files are read after that. If the output ends first, the
  // half-started process is dropped here and its destructor cleans up.
  static std::expected<std::unique_ptr<ServicesProcess>, std::string> start(const fs::path& program,
                                                                            const fs::path& folder,
                                                                            std::uint64_t data_mib) {
    // The 2 s approval is what the tour's sign-in step announces and waits through; keep the two
    // in step.
    auto child = ChildProcess::spawn(program, {"--folder", folder.string(), "--data-mib",
                                               std::to_string(data_mib), "--approve-after", "2"});
    if (!child) return fail("cannot start " + program.string() + ": " + child.error().text());
    // The constructor is private, so make_unique cannot reach it.
    auto process =
        std::unique_ptr<ServicesProcess>(new ServicesProcess(std::move(*child), folder / "services.log"));
    if (!process->wait_for_line("Stop:")) {
      return fail("the demo services did not start; see " + (folder / "services.log").string());
    }
    return process;
  }

  // The order matters: the signal makes the child end, which closes its output and lets the reader
  // leave its loop, so the join can return; joining first would wait on a child nobody told to
  // stop. The join must also come before the members go, since destroying a joinable thread
  // terminates the program.
  ~ServicesProcess() {
    child_.send_signal(SIGTERM);
    if (reader_.joinable()) reader_.join();
    child_.wait();
  }

  // Waits for a line starting with `prefix` printed after the last one waited
  // for; false when the services ended first.
  bool wait_for_line(std::string_view prefix) {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Passed lines are used up, matching or not. With "a", "Stop: x", "b" a wait for "Stop:"
      // leaves seen_ at 2, so the next wait starts at "b" and cannot find an older line again.
      for (; seen_ < lines_.size(); ++seen_) {
        if (lines_[seen_].starts_with(prefix)) {
          ++seen_;
          return true;
        }
      }
      // Checked only after the remaining lines were searched, so a match printed just before the
      // child ended still counts.
      if (ended_) return false;
      // Gives up the mutex while asleep, so the reader can add lines. A wake-up without news is
      // harmless, as the loop just looks again.
      changed_.wait(lock);
    }
  }

 private:
  // The thread starts in the body, when every member is already built, and keeps `this`, so the
  // object must stay at one address; start() hands it out by unique_ptr.
  ServicesProcess(ChildProcess child, const fs::path& log) : child_(std::move(child)), log_(log) {
    reader_ = std::thread([this] {
      while (auto line = child_.read_line()) {
        // Only this thread writes the log, so it needs no lock. The flush per line keeps the file
        // current for whoever is sent to it by a failure text.
        log_ << *line << std::endl;
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(*line));
        changed_.notify_all();
      }
      // Set under the mutex, so that a waiter cannot miss the end between testing ended_ and going
      // to sleep.
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }

  ChildProcess child_;
  std::ofstream log_;
  // Guards lines_, seen_ and ended_, which the reader thread and the waiting tour share.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  // Index of the first line no wait has looked at yet; it only grows and never passes
  // lines_.size().
  std::size_t seen_ = 0;
  bool ended_ = false;
  std::thread reader_;
};

// Every launcher log file of the folder, oldest first, as one text.
std::expected<std::string, std::string> launcher_log(const fs::path& logs) {
  std::error_code error;
  std::vector<fs::path> files;
  // A folder that cannot be opened sets the error and gives an empty range, so the test after the
  // loop catches it along with a folder that has no matching file.
  for (const auto& entry : fs::directory_iterator(logs, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("launcher.") && name.ends_with(".log")) files.push_back(entry.path());
  }
  if (error || files.empty()) return fail("the launcher wrote no log into " + logs.string());
  // Sorts by path, so the order is by age only as far as the file names sort that way.
  std::ranges::sort(files);
  std::string text;
  for (const auto& file : files) {
    auto part = read_whole(file);
    if (!part) return std::unexpected(part.error());
    text += *part;
  }
  return text;
}

// The check has two layers: an error means it refused what it found, an empty optional that no
// game is installed. Both are failures here, because the tour asks only after an install.
std::expected<std::string, std::string> installed_version(const core::install::Installation& game) {
  auto version = core::game::validate_installed_game(game, core::game::verify_installed_game, {});
  if (!version) return fail("the launcher's start-up check refused the game: " + version.error().debug());
  if (!*version) return fail("the launcher's start-up check finds no installed game");
  return **version;
}

// Installs or updates, then checks that the launcher finds `expected` active.
std::expected<void, std::string> install_release(const core::install::Installation& game,
                                                 std::string_view expected) {
  auto outcome = core::patch::install_or_update_game(game, false, {}, {});
  if (!outcome) return fail("the install run failed: " + outcome.error().debug());
  // The outcome is a variant; any alternative but Ready gives null, and the tour counts that as a
  // failure even though the run reported no error.
  const auto* ready = std::get_if<core::patch::InstallOutcome::Ready>(&outcome->value);
  if (ready == nullptr) return fail("the install run did not finish with an active release");
  if (ready->version != expected)
    return fail("the install run made " + ready->version + " active, not " + std::string(expected));
  // Asks the start-up check as well as the run's own report, so the version must also be what a
  // later launcher start would find.
  auto found = installed_version(game);
  if (!found) return std::unexpected(found.error());
  if (*found != expected)
    return fail("the launcher finds " + *found + " installed, not " + std::string(expected));
  return {};
}

}  // namespace

std::expected<TourResult, std::string> run_demo_tour(const TourOptions& options) {
  // Calling an empty std::function throws, so a tour without a listener stays silent instead.
  const auto say = [&](std::string_view line) {
    if (options.say) options.say(line);
  };
  std::error_code error;
  // Made absolute because paths built from it go into the XDG variables, which must be absolute,
  // and to child processes.
  const fs::path folder = fs::absolute(options.folder, error);
  TourResult result{.screenshots = folder / "screenshots", .pictures = {}};
  fs::create_directories(result.screenshots, error);
  if (error) return fail("cannot create " + result.screenshots.string() + ": " + error.message());

  // ---- 1. The demo services, and the launcher's folders beside them.
  const fs::path services_folder = folder / "services";
  fs::create_directories(services_folder, error);
  say("Starting the demo services");
  auto services = ServicesProcess::start(options.services_program, services_folder, options.data_mib);
  if (!services) return std::unexpected(services.error());
  auto env_text = read_whole(services_folder / environment_file_name);
  if (!env_text) return std::unexpected(env_text.error());
  const auto environment = environment_entries(*env_text);
  // Checked up front, so the at() calls below, including the update address much later, cannot
  // throw.
  for (const char* key :
       {"SSL_CERT_FILE", "TAVRIN_OTLP_ENDPOINT", "TAVRIN_REPORT_ENDPOINT", "TAVRIN_DEMO_UPDATE_URL"}) {
    if (!environment.contains(key)) return fail(std::string("demo.env names no ") + key);
  }
  const fs::path home = folder / "home";
  // The four XDG folders under home keep the launcher away from the user's own settings and data,
  // and NO_PROXY keeps requests to the local services off a configured proxy.
  const std::map<std::string, std::string> launcher_environment = {
      {"SSL_CERT_FILE", environment.at("SSL_CERT_FILE")},
      {"TAVRIN_OTLP_ENDPOINT", environment.at("TAVRIN_OTLP_ENDPOINT")},
      {"TAVRIN_REPORT_ENDPOINT", environment.at("TAVRIN_REPORT_ENDPOINT")},
      {"NO_PROXY", "127.0.0.1,localhost"},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_STATE_HOME", (home / "state").string()},
  };
  // Overwrites values the caller's environment already had. This has to come before
  // locate_user_folders, which is to find the folders under home.
  for (const auto& [key, value] : launcher_environment) ::setenv(key.c_str(), value.c_str(), 1);
  auto folders = launcher::app::locate_user_folders();
  if (!folders) return fail("the launcher finds no folders of its own under " + home.string());
  fs::create_directories(folders->config, error);
  fs::create_directories(folders->data, error);
  fs::copy_file(services_folder / services_file_name, folders->config / services_file_name,
                fs::copy_options::overwrite_existing, error);
  if (error) return fail("cannot copy services.json: " + error.message());
  // Reads the copy, not the source, so the tour parses the very file it put in the launcher's
  // config folder.
  auto services_json = read_whole(folders->config / services_file_name);
  if (!services_json) return std::unexpected(services_json.error());
  auto config = core::parse_service_config(*services_json);
  if (!config) return fail("the launcher cannot read the demo's services.json: " + config.error().debug());
  // Both are optional in a service config; the install step dereferences game_release without
  // another test.
  if (!config->game_release || !config->servers_url)
    return fail("the demo's services.json names no game or worlds");

  // Without a grab function this succeeds and records nothing. A picture is listed only once it
  // was taken, so "1-signed-out" becomes screenshots/1-signed-out.png in the result in step order.
  const auto grab = [&](std::string_view name) -> std::expected<void, std::string> {
    const fs::path png = result.screenshots / (std::string(name) + ".png");
    if (!options.grab) return {};
    if (auto grabbed = options.grab(png); !grabbed)
      return fail("the picture " + png.string() + ": " + grabbed.error());
    result.pictures.push_back(png);
    say("  picture: " + png.string());
    return {};
  };

  // ---- 2. Signed out.
  say("1. The launcher, signed out");
  if (auto r = grab("1-signed-out"); !r) return std::unexpected(r.error());

  // ---- 3. Device sign-in, approved by the demo itself.
  say("2. Signing in with a device code (the demo approves it after 2 s)");
  const std::string client_version = std::string(first_version) + "+demo";
  auto auth = core::auth::new_auth_client(config->auth, {.client_version = client_version});
  if (!auth) return fail("the sign-in client: " + auth.error().debug());
  auto started = core::auth::start_device_sign_in(*auth);
  if (!started) return fail("the device authorization: " + started.error().debug());
  // Blocks until the demo approves the code or the sign-in fails.
  auto session =
      core::auth::poll_device_sign_in(*auth, *started, core::auth::CancellableClock(platform::real_clock()));
  if (!session) return fail("the device sign-in: " + session.error().debug());
  if (session->subject.empty() || session->access_token.empty() || !session->refresh_token) {
    return fail("the device sign-in gave no complete session");
  }
  const fs::path accounts_path = folders->config / "accounts.json";
  // Without a store from the caller the refresh token lives in this process's memory and is gone
  // when the tour ends.
  const auto credentials = options.credentials ? options.credentials
                                               : std::make_shared<const platform::LazyCredentialStore>(
                                                     std::make_shared<platform::MemoryCredentialStore>());
  auto store = std::make_shared<const core::auth::AccountsStore>(accounts_path, credentials);
  auto link = std::make_shared<core::game::StoredAccountLink>(
      *auth, store, std::make_shared<core::auth::RefreshCoordinator>(store), platform::real_clock());
  // A returned value is a warning that the account was not kept; the tour treats it as a failure.
  if (auto warning = link->store_account(*session))
    return fail("the account was not kept: " + warning->debug());
  // Loads the file again from disk, so the check covers what was written rather than what the
  // session holds in memory.
  auto accounts = core::auth::load_accounts(accounts_path);
  if (!accounts || accounts->empty() || accounts->front().sub != session->subject) {
    return fail("accounts.json does not list the signed-in account first");
  }
  say("  signed in as " + session->display_name);
  if (auto r = grab("2-signed-in"); !r) return std::unexpected(r.error());

  // ---- 4. The demo game, installed as the launcher installs it.
  say("3. Installing the demo game " + std::string(first_version));
  const auto settings = core::install::launcher_release_settings(*config->game_release, folders->data);
  // The update step uses this same installation, so its run works on top of the first release.
  const auto game = core::install::new_installation(folders->data / "game", settings);
  if (auto r = install_release(game, first_version); !r) return std::unexpected(r.error());
  if (auto r = grab("3-installed"); !r) return std::unexpected(r.error());

  // ---- 5. The update.
  say("4. Publishing and installing the update " + std::string(second_version));
  auto client = core::build_blocking_client();
  if (!client) return fail("the HTTPS client: " + client.error().text());
  auto update_url = core::parse_url(environment.at("TAVRIN_DEMO_UPDATE_URL"));
  if (!update_url) return fail("demo.env's update address does not parse");
  auto asked = client->send(core::HttpRequest{.method = "POST", .url = *update_url, .body = ""});
  if (!asked || asked->status() != 200) return fail("the demo services did not publish the update");
  // Waits for the services' own announcement as well as the 200 reply, so the install run does not
  // start before the new release is reported as published.
  if (!(*services)->wait_for_line("release feed: published")) return fail("the demo services ended");
  if (auto r = install_release(game, second_version); !r) return std::unexpected(r.error());
  if (auto r = grab("4-updated"); !r) return std::unexpected(r.error());

  // ---- 6. Play, in the launcher: the game's lines reach the launcher's log.
  say("5. The launcher plays the game until it leaves");
  if (!options.play) return fail("the tour was given no way to start the launcher");
  // An empty path asks play for no picture; the game is played either way.
  const fs::path played = options.grab ? result.screenshots / "5-played.png" : fs::path();
  if (auto r = options.play(played); !r) return fail("playing in the launcher: " + r.error());
  if (!played.empty()) {
    result.pictures.push_back(played);
    say("  picture: " + played.string());
  }
  auto log = launcher_log(folders->data / "logs");
  if (!log) return std::unexpected(log.error());
  // The space after exit_code=0 ends the number, so a longer value that merely begins with 0 does
  // not match. The two lines are looked for separately, and their order is not checked.
  for (const std::string_view line : {"[game 1] Entering the world", "[game 1] game exit: exit_code=0 "}) {
    if (log->find(line) == std::string::npos) {
      return fail("the launcher's log does not hold the game's line \"" + std::string(line) + "\"");
    }
  }
  say("  the game took its token and left with exit code 0; its lines are in the launcher's log");
  if (options.grab_window) {
    // The first of each pair is the window name handed to the caller, the second the picture's
    // file name, so "settings" is saved as 6-settings.png.
    for (const auto& [window, name] : {std::pair{"settings", "6-settings"}, std::pair{"notes", "7-notes"}}) {
      const fs::path png = result.screenshots / (std::string(name) + ".png");
      if (auto grabbed = options.grab_window(window, png); !grabbed) {
        return fail(std::string("the ") + window + " window: " + grabbed.error());
      }
      result.pictures.push_back(png);
      say("  picture: " + png.string());
    }
  }
  return result;
}

}  // namespace tavrin::testing::demo
