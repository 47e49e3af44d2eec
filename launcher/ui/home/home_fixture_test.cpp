/*
 * Implements the fakes and the fixture that let a test drive the home behaviour step by step. Work
 * passed to the runner starts at once on its own thread, but its completion waits in a queue until
 * the test thread takes it out, and delayed completions wait for an explicit fire_delayed(). The
 * fixture's make() connects these fakes, the identity service and the feeds server to one
 * behaviour, and must come before the helpers that read its state.
 */
#include "launcher/ui/home/home_fixture_test.h"

#include <algorithm>

#include "core/net/http_fetch.h"
#include "core/net/url.h"

namespace tavrin::launcher::ui::testing {

using namespace std::chrono_literals;

// A 5 s sleep asks for a real pause of only 2 ms but moves virtual time the full 5 s. False means
// a stop was requested; if it came during the pause, the virtual time has still advanced.
bool SteppingClock::sleep_or_stop(platform::Duration duration, const std::stop_token& stop) {
  if (stop.stop_requested()) return false;
  std::this_thread::sleep_for(std::min<platform::Duration>(duration, 2ms));
  clock_.advance(duration);
  return !stop.stop_requested();
}

QueuedRunner::~QueuedRunner() {
  // Joined here, before the servers and clock the work uses go away.
  threads_.clear();
}

void QueuedRunner::run(std::function<Completion()> work) {
  {
    // Counted before the thread starts, so a wait right after run() cannot see zero while this
    // work is still pending.
    std::lock_guard lock(mutex_);
    ++running_;
  }
  threads_.emplace_back([this, work = std::move(work)] {
    Completion done = work();
    // The count falls and the completion is queued under one lock, so a waiter that sees running_
    // at 0 also finds the completion in done_.
    std::lock_guard lock(mutex_);
    --running_;
    done_.push_back(std::move(done));
    ready_.notify_all();
  });
}

void QueuedRunner::after(std::chrono::milliseconds delay, Completion done) {
  std::lock_guard lock(mutex_);
  delayed_.emplace_back(delay, std::move(done));
}

bool QueuedRunner::settle_until(const std::function<bool()>& done) {
  // One deadline covers the whole call, so a steady flow of completions does not extend it while
  // the condition stays false and the queue runs dry.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    Completion next;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_until(lock, deadline, [&] { return !done_.empty(); })) return false;
      next = std::move(done_.front());
      done_.pop_front();
    }
    // Run with the mutex released, because a completion may itself call run() or after(), which
    // take the same mutex.
    if (next) next();
  }
  return true;
}

void QueuedRunner::settle() {
  for (;;) {
    Completion next;
    {
      std::unique_lock lock(mutex_);
      // Wakes for a queued completion or when no work is left. An empty queue then ends the loop,
      // which also happens, without an error, if work is still running after 20 s. The wait starts
      // afresh for each completion.
      ready_.wait_for(lock, 20s, [&] { return running_ == 0 || !done_.empty(); });
      if (done_.empty()) return;
      next = std::move(done_.front());
      done_.pop_front();
    }
    if (next) next();
  }
}

bool QueuedRunner::wait_for_work() {
  std::unique_lock lock(mutex_);
  return ready_.wait_for(lock, 20s, [&] { return running_ == 0; });
}

void QueuedRunner::fire_delayed() {
  std::vector<std::pair<std::chrono::milliseconds, Completion>> due;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that callbacks run without the lock. One that schedules again lands in the
    // emptied list and waits for the next call.
    due.swap(delayed_);
  }
  for (auto& [delay, done] : due) done();
}

std::vector<std::chrono::milliseconds> QueuedRunner::delays() const {
  std::lock_guard lock(mutex_);
  std::vector<std::chrono::milliseconds> out;
  for (const auto& [delay, done] : delayed_) out.push_back(delay);
  return out;
}

void FakeDesktop::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  urls_.push_back(url);
  opened_.notify_all();
}

std::string FakeDesktop::wait_for_url() {
  std::unique_lock lock(mutex_);
  // Gives an empty string after 10 s without an address. The address is not removed, so repeated
  // calls return the same first one.
  opened_.wait_for(lock, 10s, [&] { return !urls_.empty(); });
  return urls_.empty() ? std::string() : urls_.front();
}

std::expected<void, std::string> FakeWindows::open_device_window(const core::auth::DeviceSignIn& sign_in) {
  // A configured failure returns before the count and the code change, so a failed opening leaves
  // no window to close.
  if (device_window_failure) return std::unexpected(*device_window_failure);
  ++device_opened;
  device_code = sign_in.user_code();
  return {};
}

void FakeWindows::close_device_window() {
  // The code doubles as the sign of an open window. It is cleared before the callback, so closing
  // again from inside the callback stops here.
  if (!device_code) return;
  device_code.reset();
  if (on_device_released) on_device_released();
}

bool FakeWindows::activate_settings_window() {
  calls.push_back("activate");
  return settings_open;
}

std::expected<void, std::string> FakeWindows::open_settings_window() {
  calls.push_back("open-settings");
  if (settings_failure) return std::unexpected(*settings_failure);
  settings_open = true;
  return {};
}

bool FakePanel::start_adapter_listing(
    std::function<void(std::expected<std::vector<core::Adapter>, std::string>)> done) {
  // A refused listing keeps no callback; an accepted one is stored for the test to answer when it
  // chooses.
  if (!has_game_source) return false;
  listings.push_back(std::move(done));
  return true;
}

HomeFixture::HomeFixture() : config_(dir_.path() / "config"), data_(dir_.path() / "data") {
  std::filesystem::create_directories(config_);
  std::filesystem::create_directories(data_);
}

HomeFixture::~HomeFixture() {
  // A flow still waiting must not keep the runner's threads alive.
  if (home_ && home_->state.sign_in_task && home_->state.sign_in_task->cancel) {
    home_->state.sign_in_task->cancel->request_stop();
  }
  home_.reset();
}

HomeSetup memory_home_setup(const std::filesystem::path& folder) {
  HomeSetup setup;
  setup.preferences_path = folder / "preferences.json";
  setup.data_folder = folder;
  setup.profiles_folder = folder / "profiles";
  setup.accounts = std::make_shared<core::auth::AccountsStore>(
      folder / "accounts.json",
      std::make_shared<platform::LazyCredentialStore>(std::make_shared<platform::MemoryCredentialStore>()));
  setup.refreshes = std::make_shared<core::auth::RefreshCoordinator>();
  return setup;
}

void HomeFixture::make(HomeOptions options) {
  auto lazy =
      options.broken_credential_store
          ? std::make_shared<platform::LazyCredentialStore>(
                []() -> std::expected<std::shared_ptr<platform::CredentialStore>, platform::CredentialError> {
                  return std::unexpected(platform::CredentialError(
                      platform::CredentialError::NoStorageAccess{"the keyring is locked"}));
                })
          : std::make_shared<platform::LazyCredentialStore>(credentials);
  accounts = std::make_shared<core::auth::AccountsStore>(config_ / "accounts.json", lazy);

  HomeSetup setup;
  if (options.servers) setup.services.servers_url = *core::parse_url(feeds.base_url() + "/servers.json");
  if (options.news) setup.services.news_url = *core::parse_url(feeds.base_url() + "/news.json");
  if (options.game_release) {
    // %7B and %7D are percent-encoded braces, so the path carries a {target} placeholder in a form
    // that is legal in a URL.
    setup.services.game_release =
        core::ReleaseFeed{*core::parse_url(feeds.base_url() + "/game/%7Btarget%7D/root.json"), std::nullopt};
  }
  setup.preferences_path = config_ / "preferences.json";
  setup.data_folder = data_;
  setup.profiles_folder = data_ / "profiles";
  setup.accounts = accounts;
  setup.refreshes = std::make_shared<core::auth::RefreshCoordinator>(accounts);
  if (options.sign_in) {
    auto client = core::auth::new_auth_client(identity.auth_config(), identity.client_options());
    // A failure here marks the test as failed but lets it go on without a client, instead of
    // dereferencing an empty result.
    EXPECT_TRUE(client);
    if (client) setup.auth_client = std::move(*client);
  }
  const auto trust = core::TrustAnchor::file(ca->ca_file());
  HomePorts ports{
      .tasks = runner,
      .desktop = desktop,
      .windows = windows,
      .panel = panel,
      .launcher_update = launcher_update,
      .tokens = tokens,
      .clock = clock,
      .make_http_client = [trust] { return core::build_blocking_client({.trust = trust}); },
      .system_language = [this] { return system_language; },
      .redraw = [this] { ++redraws; },
  };
  home_ = std::make_unique<HomeBehaviour>(std::move(setup), std::move(ports));
  // Connected after home_ is built, since the callback dereferences it.
  windows.on_device_released = [this] { home_->sign_in.on_device_window_released(); };
}

// Flattens the message for comparison: id "x" with text argument name set to Ann gives "x
// name=Ann", and a nested message "y" gives "name=<y>". An argument of another kind leaves nothing
// after the equals sign.
std::string HomeFixture::message() const {
  const auto& text = home_->state.status_message;
  std::string out(text.id());
  for (const auto& arg : text.args()) {
    out += " " + std::string(arg.name) + "=";
    if (const auto* s = arg.value.as_text()) out += *s;
    if (const auto* m = arg.value.as_message()) out += "<" + std::string(m->id()) + ">";
  }
  return out;
}

std::vector<std::string> HomeFixture::saved_subjects() const {
  std::vector<std::string> out;
  // Reads the accounts file itself, so the result shows what was persisted. A failed load looks
  // the same as no accounts.
  auto loaded = core::auth::load_accounts(accounts->accounts_path());
  if (loaded) {
    for (const auto& account : *loaded) out.push_back(account.sub);
  }
  return out;
}

core::StoredAccount HomeFixture::save_account(const std::string& subject, const std::string& name) {
  identity.set_account({.sub = subject, .name = name, .email = std::nullopt});
  core::auth::AccountSession session{.subject = subject,
                                     .display_name = name,
                                     .access_token = "old",
                                     .refresh_token = identity.issue_refresh_token(),
                                     .lifetime = 300s,
                                     .obtained = clock.steady_now()};
  EXPECT_TRUE(core::auth::store_account(*accounts, session, clock));
  return core::StoredAccount{subject, name, 0};
}

void HomeFixture::approve_in_browser() {
  const std::string url = desktop.wait_for_url();
  ASSERT_FALSE(url.empty()) << "no address was opened";
  // Visited on a separate thread so the test thread stays free to settle completions. browsers_ is
  // destroyed, and so joined, before the identity service it uses.
  browsers_.emplace_back([this, url] { (void)identity.visit_in_browser(url); });
}

}  // namespace tavrin::launcher::ui::testing
