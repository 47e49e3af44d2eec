// The launcher as a player uses it, from its window: the application built
// from its start-up context against loopback services (identity, worlds,
// game and launcher releases) under one throw-away authority, driven by
// clicks on the main window's elements.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "core/auth/accounts.h"
#include "core/selfupdate/record_files.h"
#include "launcher/app/launcher_app.h"
#include "launcher/services/output_relay.h"
#include "launcher/ui/home/home_controller.h"
#include "launcher/ui/kit/background.h"
#include "launcher/ui/testing/game_panel_fixture.h"
#include "launcher/ui/testing/view_harness.h"
#include "platform/credential_store.h"
#include "platform/file_ops.h"
#include "testing/capture_sink.h"
#include "testing/child_process.h"
#include "testing/fake_identity_service.h"
#include "testing/fake_opener.h"
#include "testing/fake_release_service.h"
#include "testing/fake_report_service.h"
#include "testing/https_server.h"
#include "testing/release_builder.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace tavrin::launcher::app {
namespace {

namespace fs = std::filesystem;
using ui::testing::find_item;
using namespace std::chrono_literals;
using tavrin::testing::HttpsServer;
using tavrin::testing::Reply;
using tavrin::testing::Route;

// Lets the queued calls and the pool's work run until `done` holds.
bool run_until(const std::function<bool()>& done, std::chrono::seconds bound = 60s) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

// With TAVRIN_GRAB_DIR set, writes the window's picture there as <name>.png.
void save_grab(QQuickWindow* window, const std::string& name) {
  const char* folder = std::getenv("TAVRIN_GRAB_DIR");
  if (folder == nullptr || window == nullptr) return;
  window->grabWindow().save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
}

// Whether `item` or an item below it shows `text`.
bool shows_text(QQuickItem* item, const QString& text) {
  if (item == nullptr) return false;
  if (item->property("text").toString().contains(text)) return true;
  return std::ranges::any_of(item->childItems(), [&](QQuickItem* child) { return shows_text(child, text); });
}

bool click(QQuickWindow* window, const QString& name) {
  QQuickItem* item = find_item(window, name);
  if (item == nullptr || !item->isVisible() || !item->isEnabled()) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  return true;
}

QQuickWindow* window_named(const QString& name) {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->objectName() == name && window->isVisible()) return qobject_cast<QQuickWindow*>(window);
  }
  return nullptr;
}

// The folders and files under `root`, each with its permission bits; links
// are listed, never followed.
std::vector<std::pair<fs::path, fs::file_status>> entries_under(const fs::path& root) {
  std::vector<std::pair<fs::path, fs::file_status>> entries{{root, fs::symlink_status(root)}};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.emplace_back(entry.path(), entry.symlink_status());
  }
  return entries;
}

// Whether another user of the machine (nobody) can open `path` for reading,
// which is all it takes to read a report or hold a lock; none when this run
// cannot act as another user (it is not root, or setpriv is missing).
std::optional<bool> another_user_can_open(const fs::path& path) {
  constexpr const char* setpriv = "/usr/bin/setpriv";
  if (::geteuid() != 0 || !fs::exists(setpriv)) return std::nullopt;
  auto child = tavrin::testing::ChildProcess::spawn(
      setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/bin/sh", "-c",
                "{ : < \"$1\"; } 2>/dev/null", "sh", path.string()});
  if (!child) return std::nullopt;
  return child->wait() == 0;
}

// The player's browser: the desktop's opener on PATH writes down the address
// the launcher handed over and the descriptors of the program it started;
// visits the last address on the identity service when told to.
class BrowserStandIn {
 public:
  explicit BrowserStandIn(tavrin::testing::FakeIdentityService& identity) : identity_(identity) {
    tavrin::testing::install_fake_opener(dir_ / "bin", dir_ / "seen");
  }

  bool opened() const { return fs::exists(dir_ / "seen"); }
  // "opened <address>", then the descriptors of the program the opener started.
  std::vector<std::string> seen() const {
    std::vector<std::string> lines;
    std::istringstream text(tavrin::testing::read_file(dir_ / "seen"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // The visit waits for the launcher's loopback listener: on a thread of its own.
  void visit() {
    std::string address = seen().at(0).substr(std::string_view("opened ").size());
    visits_.emplace_back([this, address] { (void)identity_.visit_in_browser(address); });
  }

 private:
  tavrin::testing::FakeIdentityService& identity_;
  tavrin::testing::TempDir dir_;
  tavrin::testing::ScopedEnv path_{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"};
  std::vector<std::jthread> visits_;
};

class LauncherRoad : public ::testing::Test {
 protected:
  LauncherRoad() {
    ui::testing::ensure_gui_application();
    // Every client of the program trusts the test authority.
    setenv("SSL_CERT_FILE", ca->ca_file().c_str(), 1);
    setenv("TAVRIN_REPORT_ENDPOINT", reports.base_url().c_str(), 1);
    // The account may send reports: feature 0 (bugreport.enabled) is on.
    identity.set_access_claims(
        {{"tavrin_features", core::json::Value(core::json::Members{{"b", core::json::Value("AQ")}})}});
    reports.accept_tokens_where(
        [this](std::string_view token) { return identity.access_token_valid(token); });
    identity.set_device_answer([](core::json::Members& answer) {
      for (auto& [key, value] : answer) {
        if (key == "interval") value = core::json::Value::unsigned_integer(1);
      }
    });
    feeds.on(
        Route::get("/servers.json"),
        Reply::ok(
            R"([{"id":"ember","name":"Ember","availability":"online","endpoint":"https://ember.example"}])"));
  }
  ~LauncherRoad() override {
    ui::wait_for_background_work();
    unsetenv("SSL_CERT_FILE");
    unsetenv("TAVRIN_REPORT_ENDPOINT");
  }

  StartupContext context() const {
    StartupContext context;
    context.accounts_path = dir / "config" / "accounts.json";
    context.data_folder = dir / "data";
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "data");
    const std::string key = tavrin::testing::SigningKey().public_key_hex();
    context.services.servers_url = *core::parse_url(feeds.base_url() + "/servers.json");
    context.services.game_release = core::ReleaseFeed{*core::parse_url(release.manifest_url()), key};
    context.services.launcher_release =
        core::ReleaseFeed{*core::parse_url(release.manifest_url(core::Product::Launcher)), key};
    context.services.auth = identity.auth_config();
    return context;
  }

  // A game release whose executable is the fake game running `script`.
  tavrin::testing::BuiltRelease publish_game(const std::string& script) {
    tavrin::testing::ReleaseBuilder builder(release.objects_url());
    builder.sequence(1).version("1.0.0");
    builder.file("tavrin-fake-game", ui::testing::read_binary(tavrin::testing::fake_game_path()), true)
        .file("fake-game.txt", script)
        .executable("tavrin-fake-game");
    auto built = builder.build();
    release.publish(built);
    return built;
  }

  // Signs in with a code, as the account panel's button does; the service
  // approves at once.
  static bool sign_in_with_code(LauncherApp& app) {
    app.home().startCodeSignIn();
    return run_until([&] { return app.launcher().signed_in() && !app.launcher().sign_in_running(); });
  }

  static bool install_game(LauncherApp& app) {
    if (!run_until([&] { return !app.panel().panel().run_busy(); })) return false;
    app.panel().checkForGameUpdates();
    return run_until(
        [&] { return app.panel().panel().installed_version() == "1.0.0" && !app.panel().panel().run_busy(); },
        120s);
  }

  bool logged(const std::string& line) const { return std::ranges::count(output(), line) > 0; }

  void publish_launcher(std::uint64_t sequence) {
    tavrin::testing::ReleaseBuilder builder(release.objects_url());
    builder.product(core::Product::Launcher).sequence(sequence).version(std::to_string(sequence) + ".0.0");
    builder.file("tavrin-launcher", "launcher " + std::to_string(sequence), true)
        .executable("tavrin-launcher");
    release.publish(builder.build(), core::Product::Launcher);
  }

  // What the launcher logged of the games' output.
  std::vector<std::string> output() const {
    std::vector<std::string> lines;
    for (const auto& event : game_output.events()) lines.push_back(event.message);
    return lines;
  }

  AppOptions options() {
    AppOptions options{.health_delay = 0ms, .tray = false, .quit = [this] { ++quits; }};
    options.credentials =
        std::make_shared<platform::LazyCredentialStore>(std::make_shared<platform::MemoryCredentialStore>());
    return options;
  }

  tavrin::testing::TempDir dir;
  std::shared_ptr<const tavrin::testing::TestCa> ca = std::make_shared<tavrin::testing::TestCa>();
  tavrin::testing::FakeIdentityService identity{platform::real_clock(), ca};
  tavrin::testing::FakeReleaseService release{ca};
  HttpsServer feeds{ca};
  tavrin::testing::FakeReportService reports{ca};
  tavrin::testing::ScopedCapture game_output{core::LevelFilter::Info,
                                             std::string(services::output_relay_target)};
  int quits = 0;
};

TEST_F(LauncherRoad, SignInInstallPlaySendAReportAndFindALauncherUpdate) {
  publish_game("session\n");
  publish_launcher(12);
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  QQuickWindow* window = app.main_window()->window();
  ui::LauncherModel& home = app.launcher();

  // Signed out, with the world list loaded and the game not installed yet.
  ASSERT_TRUE(run_until([&] { return home.state().worlds.size() == 1 && !home.state().feeds_busy; }));
  EXPECT_FALSE(home.signed_in());
  EXPECT_TRUE(home.state().sign_in_configured) << home.status_message().toStdString();
  EXPECT_TRUE(run_until([&] { return home.state().preferences.selected_server == "ember"; }));
  ASSERT_TRUE(run_until([&] { return !app.panel().panel().run_busy(); }));
  EXPECT_FALSE(app.panel().panel().installed_version());

  // The newer launcher release was found by the check at start (and, with
  // automatic updates on, is being fetched).
  EXPECT_TRUE(run_until([&] { return app.launcher_update().status().version() == "12.0.0"; }))
      << home.state().launcher_update.notice.id();
  EXPECT_EQ(home.state().launcher_update.version, "12.0.0");

  // Sign in with a code: the device window opens, the service approves.
  ASSERT_TRUE(click(window, "sign-in-device"));
  ASSERT_TRUE(run_until([&] { return window_named("deviceLoginWindow") != nullptr || home.signed_in(); }));
  ASSERT_TRUE(run_until([&] { return home.signed_in() && !home.sign_in_running(); }));
  EXPECT_EQ(window_named("deviceLoginWindow"), nullptr) << "the window closes once signed in";
  ASSERT_TRUE(run_until([&] {
    QQuickItem* name = find_item(window, "account-name");
    return name != nullptr && name->property("text").toString().contains("Alice");
  }));

  // Install from the footer, then play: the game gets its session token.
  ASSERT_TRUE(click(window, "download"));
  ASSERT_TRUE(run_until([&] { return app.panel().panel().installed_version() == "1.0.0"; }, 120s));
  ASSERT_TRUE(run_until([&] { return !app.panel().panel().run_busy(); }));
  ASSERT_TRUE(click(window, "launch"));
  ASSERT_TRUE(run_until([&] {
    const auto seen = output();
    return std::ranges::find(seen, "[game 1] session ready") != seen.end();
  })) << "the fake game got no token: "
      << i18n::resolve_localized_text(app.panel().panel().status_line()) << " / "
      << home.status_message().toStdString();
  ASSERT_TRUE(run_until([&] { return app.panel().panel().instances().empty(); }));
  // The game's exit summary follows its own lines in the log.
  EXPECT_TRUE(std::ranges::any_of(output(), [](const std::string& line) {
    return line.starts_with("[game 1] game exit: exit_code=0 ");
  }));

  // The news panel's notes link opens the installed release's notes.
  release.serve_notes("1.0.0", "# Notes for 1.0.0\n\nThe gate opens at dawn.\n");
  ASSERT_TRUE(run_until([&] { return click(window, "notes"); }, 5s));
  ASSERT_TRUE(run_until([&] { return window_named("notesWindow") != nullptr; }));
  QQuickWindow* notes = window_named("notesWindow");
  EXPECT_TRUE(
      run_until([&] { return shows_text(find_item(notes, "patch-notes"), "The gate opens at dawn."); }));
  save_grab(notes, "program-notes");
  notes->close();

  // The running program's screens, in two sizes and two languages.
  for (const auto& [language, code] :
       {std::pair{i18n::UiLanguage::En, "en"}, std::pair{i18n::UiLanguage::Fr, "fr"}}) {
    i18n::set_current_ui_language(language);
    home.refresh();
    app.panel().refresh();
    for (const QSize size : {QSize(1440, 810), QSize(1024, 576)}) {
      window->resize(size);
      run_until([&] { return window->size() == size; }, 5s);
      QTest::qWait(50);
      save_grab(window, std::string("program-") + code + "-" + std::to_string(size.width()));
    }
  }
  i18n::set_current_ui_language(i18n::UiLanguage::En);

  // The footer's report button opens the report window; a report typed
  // there reaches the report service with the account's token.
  ASSERT_TRUE(click(window, "report-bug"));
  ASSERT_TRUE(run_until([&] { return window_named("reportWindow") != nullptr; }));
  QQuickWindow* report = window_named("reportWindow");
  ASSERT_NE(find_item(report, "reportingAs"), nullptr);
  ASSERT_TRUE(click(report, "description"));
  ui::testing::type_text(report, "The gate stays shut");
  ASSERT_TRUE(click(report, "consent"));
  ASSERT_TRUE(run_until([&] { return click(report, "send-report"); }, 5s));
  ASSERT_TRUE(run_until([&] { return find_item(report, "sentPage")->isVisible(); }))
      << find_item(report, "notice")->property("text").toString().toStdString();
  const auto sent = reports.reports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find(R"("text":"The gate stays shut")"), std::string::npos) << sent[0].body;
  EXPECT_NE(sent[0].body.find(R"("game_version":"1.0.0")"), std::string::npos) << sent[0].body;
  save_grab(report, "program-report-sent");
}

TEST_F(LauncherRoad, ARestartWaitingForAGameRunGoesAheadWhenTheRunEnds) {
  const auto game = publish_game("session\n");
  publish_launcher(12);
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  ui::LauncherUpdateModel& update = app.launcher_update();
  using Status = services::LauncherUpdateStatus;
  // With automatic updates on, the release is fetched at start and waits.
  ASSERT_TRUE(run_until([&] { return update.status().is<Status::Ready>(); }));
  ASSERT_TRUE(run_until([&] { return !app.panel().panel().run_busy(); }));
  // The hand-over is refused at its first step, so nothing is handed to a helper.
  ASSERT_TRUE(core::selfupdate::write_state_file({.floor = 13}, dir / "data"));

  // A game install holds on its index while the player asks for the restart.
  release.script_object(game.root.index.sha256, {tavrin::testing::ObjectFault::stall_after(0)});
  app.panel().checkForGameUpdates();
  ASSERT_TRUE(release.server().wait_for_stalls(1));
  ASSERT_TRUE(app.panel().panel().run_busy());
  update.press("update-restart");
  EXPECT_TRUE(update.restart_waiting());
  EXPECT_TRUE(update.status().is<Status::Ready>());

  // The run ends: the restart goes ahead by itself (here to the refusal).
  release.server().release_stalls();
  ASSERT_TRUE(run_until([&] { return !update.restart_waiting(); }, 30s)) << "the restart still waits";
  ASSERT_TRUE(run_until([&] { return !app.launcher().status_message().isEmpty(); }));
  EXPECT_TRUE(update.status().is<Status::Ready>());
  EXPECT_TRUE(run_until([&] { return !app.panel().panel().run_busy(); }));
}

TEST_F(LauncherRoad, ARenewedReportTokenBringsTheAccountsNewFlags) {
  // Every token has 60 s or less left: a report renews the account's sign-in.
  identity.set_expires_in(60);
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  ASSERT_TRUE(sign_in_with_code(app));
  const ui::HomeState& home = app.home().home().state;
  ASSERT_TRUE(home.account_flags.features.test(0));
  EXPECT_FALSE(home.account_flags.features.test(6));

  // Meanwhile the account got the example badge (feature 6).
  identity.set_access_claims(
      {{"tavrin_features", core::json::Value(core::json::Members{{"b", core::json::Value("QQ")}})}});
  QQuickWindow* window = app.main_window()->window();
  ASSERT_TRUE(click(window, "report-bug"));
  ASSERT_TRUE(run_until([&] { return window_named("reportWindow") != nullptr; }));
  QQuickWindow* report = window_named("reportWindow");
  ASSERT_TRUE(click(report, "description"));
  ui::testing::type_text(report, "The bridge is gone");
  ASSERT_TRUE(click(report, "consent"));
  ASSERT_TRUE(run_until([&] { return click(report, "send-report"); }, 5s));
  ASSERT_TRUE(run_until([&] { return reports.reports().size() == 1; }));
  EXPECT_TRUE(run_until([&] { return home.account_flags.features.test(6); }, 10s))
      << "the flags were not read again from the renewed token";
  EXPECT_TRUE(home.session && !home.session->access_token.empty());
}

TEST_F(LauncherRoad, ASignInCancelledAfterItsTokensArrivedLeavesNoSavedAccount) {
  identity.approve_devices_after(2s);
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  const ui::HomeState& home = app.home().home().state;
  app.home().startCodeSignIn();
  ASSERT_TRUE(run_until([&] { return home.device_window_open; }));
  // The service approves and the account is stored in the background; the
  // player cancels before that result reaches the window.
  const auto accounts_path = dir / "config" / "accounts.json";
  const auto stored = [&] {
    auto saved = core::auth::load_accounts(accounts_path);
    return saved && !saved->empty();
  };
  for (int i = 0; i < 3000 && !stored(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(stored());
  app.home().cancelSignIn();

  ASSERT_TRUE(run_until([&] { return !home.sign_in_task && !stored(); }));
  EXPECT_FALSE(app.launcher().signed_in());
  EXPECT_TRUE(run_until([&] { return app.launcher().state().saved_accounts.empty(); }, 10s))
      << "the signed-out account is still offered";
  EXPECT_TRUE(app.launcher().menu_snapshot().accounts.empty());
}

// The report window draws again whenever the home screen changes: a sign-in
// from its own button, a sign-out and a change of the account's flags show
// at once, while the description and the consent stay.
TEST_F(LauncherRoad, TheOpenReportWindowFollowsTheAccount) {
  BrowserStandIn browser(identity);
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  ASSERT_TRUE(run_until([&] { return !app.panel().panel().run_busy(); }));
  ASSERT_TRUE(click(app.main_window()->window(), "report-bug"));
  ASSERT_TRUE(run_until([&] { return window_named("reportWindow") != nullptr; }));
  QQuickWindow* report = window_named("reportWindow");
  const auto shows = [&](const char* name) {
    QQuickItem* item = find_item(report, name);
    return item != nullptr && item->isVisible();
  };
  const auto send_enabled = [&] {
    return shows("send-report") && find_item(report, "send-report")->isEnabled();
  };
  ASSERT_TRUE(shows("signInPage"));

  ASSERT_TRUE(click(report, "report-sign-in"));
  ASSERT_TRUE(run_until([&] { return browser.opened(); }));
  EXPECT_EQ(browser.seen().at(1), "fds 0 1 2") << "the browser got descriptors of the launcher";
  browser.visit();
  ASSERT_TRUE(run_until([&] { return shows("editingPage"); })) << "still asks to sign in after the sign-in";
  EXPECT_FALSE(shows("signInPage"));
  EXPECT_TRUE(shows_text(find_item(report, "reportingAs"), "Alice Tester"));
  EXPECT_FALSE(shows("reportsDisabled"));
  ASSERT_TRUE(click(report, "description"));
  ui::testing::type_text(report, "The gate stays shut");
  ASSERT_TRUE(click(report, "consent"));
  ASSERT_TRUE(run_until(send_enabled));

  app.home().signOut();
  ASSERT_TRUE(run_until([&] { return shows("signInPage"); })) << "still reporting as the signed-out account";
  EXPECT_FALSE(shows("editingPage"));
  EXPECT_FALSE(send_enabled());

  // Signed in again, now with bug reports switched off for the account.
  identity.set_access_claims(
      {{"tavrin_features", core::json::Value(core::json::Members{{"b", core::json::Value("AA")}})}});
  ASSERT_TRUE(sign_in_with_code(app));
  ASSERT_TRUE(run_until([&] { return shows("reportsDisabled"); })) << "the flags' change is not shown";
  EXPECT_TRUE(shows("editingPage"));
  EXPECT_FALSE(send_enabled());
  EXPECT_TRUE(find_item(report, "consent")->property("checked").toBool());
}

// A Cancel that lands after the tokens were stored, for an account the
// player had already: it is never signed out.
TEST_F(LauncherRoad, ACancelLandingAfterTheTokensWereStoredKeepsAnAccountThePlayerHad) {
  // Approvals take long enough for the device window to show meanwhile.
  identity.approve_devices_after(2s);
  auto credentials = std::make_shared<platform::MemoryCredentialStore>();
  AppOptions kept_store = options();
  kept_store.credentials = std::make_shared<platform::LazyCredentialStore>(credentials);
  LauncherApp app(context(), kept_store);
  ASSERT_TRUE(app.build());
  const ui::HomeState& home = app.home().home().state;
  const auto saved = [&] {
    std::vector<std::string> subjects;
    auto accounts = core::auth::load_accounts(dir / "config" / "accounts.json");
    if (accounts) {
      for (const auto& account : *accounts) subjects.push_back(account.sub);
    }
    std::ranges::sort(subjects);
    return subjects;
  };
  // Start-up signs in the first saved account.
  const auto first_saved = [&] {
    auto accounts = core::auth::load_accounts(dir / "config" / "accounts.json");
    return accounts && !accounts->empty() ? accounts->front().sub : std::string();
  };
  const auto secret_of = [&](const std::string& subject) {
    return credentials->read_secret(core::auth::credential_service, subject).value_or(std::nullopt);
  };
  // The service approves, the background stores the account, and only then
  // does the player's Cancel reach the launcher.
  const auto sign_in_cancelled_late = [&] {
    const std::size_t seen = identity.token_requests().size();
    app.home().startCodeSignIn();
    ASSERT_TRUE(run_until([&] { return home.device_window_open; }));
    ASSERT_TRUE(identity.wait_for_token_requests(seen + 1));
    ui::wait_for_background_work();
    app.home().cancelSignIn();
    ASSERT_TRUE(run_until([&] { return !home.sign_in_task; }));
    ui::wait_for_background_work();
    run_until([] { return true; });
    EXPECT_EQ(app.launcher().status_message().toStdString(), i18n::translate("sign-in-cancelled"));
  };

  identity.set_account({.sub = "alice", .name = "Alice"});
  ASSERT_TRUE(sign_in_with_code(app));
  // Signing in again as the active account, cancelled late.
  sign_in_cancelled_late();
  ASSERT_TRUE(app.launcher().signed_in());
  EXPECT_EQ(home.session->subject, "alice");
  EXPECT_EQ(saved(), std::vector<std::string>{"alice"});
  ASSERT_TRUE(secret_of("alice"));
  EXPECT_EQ(home.session->refresh_token, secret_of("alice")) << "the session and the stored secret agree";
  EXPECT_TRUE(identity.requests("/oauth2/revoke").empty());

  // Bob signs in; Alice stays saved and is then signed in again, cancelled late.
  identity.set_account({.sub = "bob", .name = "Bob"});
  ASSERT_TRUE(sign_in_with_code(app));
  identity.set_account({.sub = "alice", .name = "Alice"});
  sign_in_cancelled_late();
  EXPECT_EQ(home.session->subject, "bob");
  EXPECT_EQ(saved(), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(first_saved(), "bob") << "the next start signs in the account that stayed active";
  EXPECT_TRUE(secret_of("alice"));
  EXPECT_EQ(app.launcher().menu_snapshot().accounts.size(), 2u);
  EXPECT_TRUE(identity.requests("/oauth2/revoke").empty());
}

// The helper rolled an update back and started this launcher, which resumes
// the saved account at start: the player still learns of the roll-back.
TEST_F(LauncherRoad, TheRolledBackNoticeStaysOnceTheSavedAccountResumed) {
  identity.set_account({.sub = "alice", .name = "Alice"});
  auto credentials = std::make_shared<platform::MemoryCredentialStore>();
  ASSERT_TRUE(
      credentials->write_secret(core::auth::credential_service, "alice", identity.issue_refresh_token()));
  StartupContext started = context();
  ASSERT_TRUE(core::auth::save_accounts(started.accounts_path, {{.sub = "alice", .name = "Alice"}}));
  started.rolled_back = "12";
  AppOptions kept_store = options();
  kept_store.credentials = std::make_shared<platform::LazyCredentialStore>(credentials);
  LauncherApp app(std::move(started), kept_store);
  ASSERT_TRUE(app.build());

  ASSERT_TRUE(run_until([&] { return app.launcher().signed_in() && !app.launcher().sign_in_running(); }));
  EXPECT_EQ(identity.token_requests().size(), 1u) << "the saved account was resumed";
  EXPECT_EQ(
      app.launcher().status_message().toStdString(),
      i18n::resolve_localized_text(i18n::LocalizedText("update-rolled-back").with_str_arg("sequence", "12")));
  QTest::qWait(300);  // the bar's fade-in
  save_grab(app.main_window()->window(), "program-rolled-back-signed-in");
}

TEST_F(LauncherRoad, TakingTheAccountOfARunningGameAsksTheServiceNothing) {
  // Tokens short enough that a game's request refreshes the token every time.
  identity.set_expires_in(30);
  std::string script = "session\n";
  for (int i = 0; i < 60; ++i) script += "read-reply\n";
  publish_game(script);
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  ASSERT_TRUE(sign_in_with_code(app));
  const std::string subject = app.home().home().state.session->subject;
  ASSERT_TRUE(install_game(app));
  ASSERT_TRUE(run_until([&] { return app.launcher().state().preferences.selected_server == "ember"; }));
  app.panel().pressMainButton();
  ASSERT_TRUE(run_until([&] { return logged("[game 1] session ready"); }))
      << i18n::resolve_localized_text(app.panel().panel().status_line());

  // The game's token refresh is under way and the service holds it.
  const auto seen = identity.token_requests().size();
  identity.hold_token_requests();
  ASSERT_TRUE(identity.wait_for_token_requests(seen + 1));
  std::atomic<bool> switched{false};
  std::atomic<bool> released{false};
  std::jthread watchdog([&] {
    for (int i = 0; i < 500 && !switched; ++i) std::this_thread::sleep_for(10ms);
    if (switched) return;
    released = true;
    identity.release_token_requests();
  });
  app.home().switchAccount(QString::fromStdString(subject));
  switched = true;
  EXPECT_FALSE(released) << "the switch waited for the game's token refresh";
  ASSERT_TRUE(app.home().home().state.session);
  EXPECT_TRUE(app.home().home().state.session->access_token.empty()) << "adopted from the running game";
  watchdog.join();

  identity.release_token_requests();
  // The quit closes the game's session and no longer watches it.
  app.commands().send(ui::app_command::Quit{});
  EXPECT_TRUE(run_until([&] { return quits == 1; }));
}

TEST_F(LauncherRoad, TheFooterFollowsTheBytesOfAPackStillDownloading) {
  // One pack of one object, held back half way by the service.
  tavrin::testing::ReleaseBuilder builder(release.objects_url());
  builder.sequence(1).version("1.0.0").file("bin/game.exe", ui::testing::noise(1536 * 1024, 1), true);
  const tavrin::testing::BuiltRelease built = builder.build();
  ASSERT_EQ(built.groups.size(), 1u);
  ASSERT_EQ(built.groups[0].chunks.size(), 1u);
  release.publish(built);
  release.script_object(built.groups[0].chunks[0].sha256,
                        {tavrin::testing::ObjectFault::stall_after(1024 * 1024)});
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  QQuickWindow* window = app.main_window()->window();
  const ui::GamePanel& panel = app.panel().panel();
  ASSERT_TRUE(run_until([&] { return !panel.run_busy(); }));

  ASSERT_TRUE(click(window, "download"));
  ASSERT_TRUE(release.server().wait_for_stalls(1));
  // Two thirds of the bytes are in, no pack is: the bar and the percentage
  // show the bytes, the status line the packs.
  ASSERT_TRUE(run_until([&] { return panel.progress_fraction() > 0.5f; }, 30s))
      << panel.progress_fraction() << " " << i18n::resolve_localized_text(panel.status_line());
  EXPECT_LT(panel.progress_fraction(), 1.0f);
  const QString percent = find_item(window, "footerPercent")->property("text").toString();
  EXPECT_NE(percent, QStringLiteral("0%"));
  EXPECT_NE(percent, QStringLiteral("100%"));
  EXPECT_TRUE(i18n::resolve_localized_text(panel.status_line()).ends_with("Installing… 0/1 packs"))
      << i18n::resolve_localized_text(panel.status_line());

  release.server().release_stalls();
  ASSERT_TRUE(run_until([&] { return panel.installed_version() == "1.0.0"; }));
}

// Progress reports redraw the footer only: the game folder is looked at on
// the disk when a stage of the run ends (and at start), never per report.
TEST_F(LauncherRoad, AnInstallLooksAtTheGameFolderWhenAStageEndsNotPerReport) {
  tavrin::testing::ReleaseBuilder builder(release.objects_url());
  builder.sequence(1).version("1.0.0").files_per_group(1);
  for (int i = 0; i < 6; ++i) {
    builder.file("data/" + std::to_string(i) + ".pak", ui::testing::noise(512 * 1024, 70 + i), i == 0);
  }
  release.publish(builder.build());
  std::atomic<int> looks = 0;
  AppOptions counted = options();
  counted.look_at_game_folder = [&looks](const fs::path& data) {
    ++looks;
    return fs::is_directory(data / "game");
  };
  LauncherApp app(context(), counted);
  ASSERT_TRUE(app.build());
  const ui::GamePanel& panel = app.panel().panel();
  ASSERT_TRUE(run_until([&] { return !panel.run_busy(); }));
  ui::wait_for_background_work();
  QCoreApplication::processEvents();

  const int looks_before = looks;
  QSignalSpy reports(&app.panel(), &ui::GamePanelModel::changed);
  QSignalSpy stage_ends(&app.panel(), &ui::GamePanelModel::runStageEnded);
  app.panel().checkForGameUpdates();
  ASSERT_TRUE(run_until([&] { return panel.installed_version() == "1.0.0" && !panel.run_busy(); }, 120s));
  ASSERT_TRUE(run_until([&] { return app.launcher().menu_snapshot().game_folder_enabled; }));
  ui::wait_for_background_work();
  QCoreApplication::processEvents();
  const int run_looks = looks - looks_before;
  EXPECT_GE(run_looks, 1);
  EXPECT_LE(run_looks, stage_ends.count()) << reports.count() << " reports";
  EXPECT_GT(reports.count(), stage_ends.count()) << "a stage with one report each";
}

// "<done> of <total>" of the footer's status line in any language, as the
// two numbers; nothing when the line shows none.
std::optional<std::pair<double, double>> transfer_amounts(const QString& line) {
  static const QRegularExpression amounts(
      QStringLiteral(R"((\d+[.,]\d) (?:of|de|sur) (\d+[.,]\d)[ \x{00A0}](?:MiB|Mio))"));
  const QRegularExpressionMatch match = amounts.match(line);
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&](int i) {
    return match.captured(i).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
  };
  return std::pair(number(1), number(2));
}

// Quit while an install's last pack hangs on the network: the quit asks the
// run to stop as a pause does, so it ends at once and keeps what it staged.
TEST_F(LauncherRoad, AQuitDuringAnInstallStopsItKeepingTheStagedPacks) {
  tavrin::testing::ReleaseBuilder builder(release.objects_url());
  builder.sequence(1).version("1.0.0").files_per_group(1);
  for (int i = 0; i < 3; ++i) {
    builder.file("data/" + std::to_string(i) + ".pak", ui::testing::noise(256 * 1024, 60 + i), i == 0);
  }
  const tavrin::testing::BuiltRelease built = builder.build();
  release.publish(built);
  release.script_object(built.groups[2].chunks[0].sha256,
                        {tavrin::testing::ObjectFault::stall_after(64 * 1024)});
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  const ui::GamePanel& panel = app.panel().panel();
  ASSERT_TRUE(run_until([&] { return !panel.run_busy(); }));
  app.panel().checkForGameUpdates();
  ASSERT_TRUE(release.server().wait_for_stalls(1));
  ASSERT_TRUE(run_until([&] { return panel.progress_fraction() >= 0.6f; }, 30s));

  app.commands().send(ui::app_command::Quit{});
  ASSERT_TRUE(run_until([&] { return quits == 1 && !panel.run_busy(); }, 30s));
  EXPECT_FALSE(panel.installed_version());
  const fs::path staging = dir / "data" / "game" / "staging";
  ASSERT_TRUE(fs::is_directory(staging));
  EXPECT_TRUE(std::ranges::any_of(fs::recursive_directory_iterator(staging),
                                  [](const fs::directory_entry& entry) { return entry.is_regular_file(); }));
}

TEST_F(LauncherRoad, APausedDownloadResumesWhereItStoppedInEveryLanguage) {
  // Four packs of one object each; the last is held back half way, and
  // again a little further on when the download resumes.
  tavrin::testing::ReleaseBuilder builder(release.objects_url());
  builder.sequence(1).version("1.0.0").files_per_group(1);
  for (int i = 0; i < 4; ++i) {
    builder.file("data/" + std::to_string(i) + ".pak", ui::testing::noise(1024 * 1024, 40 + i), i == 0);
  }
  const tavrin::testing::BuiltRelease built = builder.build();
  ASSERT_EQ(built.groups.size(), 4u);
  release.publish(built);
  release.script_object(built.groups[3].chunks[0].sha256,
                        {tavrin::testing::ObjectFault::stall_after(512 * 1024),
                         tavrin::testing::ObjectFault::stall_after(256 * 1024)});
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  QQuickWindow* window = app.main_window()->window();
  const ui::GamePanel& panel = app.panel().panel();
  ASSERT_TRUE(run_until([&] { return !panel.run_busy(); }));
  const auto footer_line = [&] { return find_item(window, "statusLine")->property("text").toString(); };
  const auto footer_percent = [&] {
    return find_item(window, "footerPercent")->property("text").toString().chopped(1).toInt();
  };

  ASSERT_TRUE(click(window, "download"));
  ASSERT_TRUE(release.server().wait_for_stalls(1));
  // Every pack but the held one is in, and half of that one.
  ASSERT_TRUE(run_until([&] { return panel.progress_fraction() >= 0.85f; }, 30s))
      << footer_line().toStdString();
  const auto at_pause = transfer_amounts(footer_line());
  ASSERT_TRUE(at_pause) << footer_line().toStdString();
  const int percent_at_pause = footer_percent();
  ASSERT_TRUE(click(window, "pause"));
  ASSERT_TRUE(run_until([&] { return panel.paused(); }, 30s));

  // Resume: the download goes on from what the paused run kept, against
  // the same total.
  ASSERT_TRUE(click(window, "pause"));
  ASSERT_TRUE(release.server().wait_for_stalls(2));
  ASSERT_TRUE(run_until(
      [&] {
        const auto now = transfer_amounts(footer_line());
        return now && now->first >= at_pause->first + 0.2;
      },
      30s))
      << footer_line().toStdString();
  EXPECT_GE(footer_percent(), percent_at_pause);
  // In each language: the figures come in that language from the next
  // report on (the download, held, still reports).
  for (const auto language : {i18n::UiLanguage::En, i18n::UiLanguage::Es, i18n::UiLanguage::Fr}) {
    i18n::set_current_ui_language(language);
    app.panel().refresh();
    const QChar point = language == i18n::UiLanguage::En ? QLatin1Char('.') : QLatin1Char(',');
    EXPECT_TRUE(
        run_until([&] { return transfer_amounts(footer_line()) && footer_line().contains(point); }, 10s))
        << footer_line().toStdString();
    const QString line = footer_line();
    const auto shown = transfer_amounts(line);
    ASSERT_TRUE(shown) << line.toStdString();
    EXPECT_EQ(shown->second, at_pause->second) << line.toStdString();
    EXPECT_GE(shown->first, at_pause->first) << line.toStdString();
  }
  i18n::set_current_ui_language(i18n::UiLanguage::En);

  release.server().release_stalls();
  ASSERT_TRUE(run_until([&] { return panel.installed_version() == "1.0.0"; }));
}

TEST_F(LauncherRoad, AGameThatFailsWithinNineWholeSecondsIsOfferedTheOtherApi) {
  publish_game("exit 1\n");
  ui::testing::GameRunClock clock(0s);
  AppOptions adjusted = options();
  adjusted.adjust_panel = [&, base = adjusted.adjust_panel](ui::GamePanelOptions& panel) {
    if (base) base(panel);
    panel.clock = &clock;
  };
  LauncherApp app(context(), adjusted);
  ASSERT_TRUE(app.build());
  QQuickWindow* window = app.main_window()->window();
  const ui::GamePanel& panel = app.panel().panel();
  ASSERT_TRUE(run_until([&] { return !panel.run_busy(); }));
  ASSERT_TRUE(sign_in_with_code(app));
  ASSERT_TRUE(click(window, "download"));
  ASSERT_TRUE(run_until([&] { return panel.installed_version() == "1.0.0" && !panel.run_busy(); }, 120s));

  struct Row {
    std::chrono::milliseconds ran;
    std::string exit_line;  // what the exit watcher relays
    bool offered;
  };
  for (const Row& row :
       {Row{9990ms, "session_seconds=9.990", true}, Row{10s, "session_seconds=10.000", false}}) {
    SCOPED_TRACE(row.exit_line);
    clock.set_run_time(row.ran);
    ASSERT_TRUE(run_until([&] { return click(window, "launch"); }));
    ASSERT_TRUE(run_until([&] {
      return std::ranges::any_of(output(), [&](const std::string& line) {
        return line.find("] game exit: exit_code=1 ") != std::string::npos &&
               line.find(row.exit_line) != std::string::npos;
      });
    }));
    ASSERT_TRUE(run_until([&] { return panel.instances().empty() && !panel.run_busy(); }));
    EXPECT_EQ(panel.status_line(), i18n::LocalizedText("game-exited-unexpectedly")
                                       .with_str_arg("account", "Alice Tester")
                                       .with_str_arg("server", "Ember"))
        << i18n::resolve_localized_text(panel.status_line());
    EXPECT_EQ(panel.offered_graphics_api().has_value(), row.offered);
    QQuickItem* offer = find_item(window, "try-graphics");
    EXPECT_EQ(offer != nullptr && offer->isVisible(), row.offered);
  }
}

// Another user of the machine can neither read what the launcher keeps nor
// hold its locks: after a start whose folders an earlier release left open
// to everyone, an install and a report queued with a screenshot and the
// log, every folder of the launcher is 0700 and every file in it closed to
// group and others (0600; the game's program 0700).
TEST_F(LauncherRoad, TheLaunchersFoldersAndFilesAreItsUsersAlone) {
  // The home folder is open to others, as most are.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path config = dir / "config";
  const fs::path data = dir / "data";
  fs::create_directories(config);
  fs::permissions(config, fs::perms::all);
  // A log of an earlier run, for the report to take its tail from.
  ASSERT_TRUE(platform::create_dir_all(data / "logs"));
  ASSERT_TRUE(platform::write_file_atomic(data / "logs" / "launcher.2026-01-01.log",
                                          "2026-01-01T00:00:00.000000Z  INFO tavrin_start: started\n"));
  fs::permissions(data, fs::perms::all);
  // The start as run_launcher makes it: the folders first, then the rest.
  const UserFolders folders{config, data};
  auto kept = keep_user_folders_private(folders);
  ASSERT_TRUE(kept && kept->empty()) << (kept ? kept->front() : kept.error().text);
  auto started = prepare_launcher({.folders = folders, .arguments = {"tavrin-launcher"}});
  ASSERT_TRUE(started && *started) << (started ? "restored" : started.error().text);
  StartupContext context = std::move(**started);
  context.services = this->context().services;

  publish_game("session\n");
  reports.queue_reply(tavrin::testing::ReportRequest::Create, Reply::with_status(503));
  tavrin::testing::TempDir pictures;
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(QString::fromStdString((pictures / "gate.png").string())));

  LauncherApp app(std::move(context), options());
  ASSERT_TRUE(app.build());
  ASSERT_TRUE(sign_in_with_code(app));
  ASSERT_TRUE(install_game(app));

  ASSERT_TRUE(click(app.main_window()->window(), "report-bug"));
  ASSERT_TRUE(run_until([&] { return window_named("reportWindow") != nullptr; }));
  QQuickWindow* report = window_named("reportWindow");
  ASSERT_TRUE(run_until([&] { return click(report, "description"); }, 5s));
  ui::testing::type_text(report, "The gate stays shut");
  ASSERT_TRUE(click(report, "attach-screenshot"));
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(run_until([&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<QFileDialog*>(widget); found != nullptr && found->isVisible())
        dialog = found;
    }
    return dialog != nullptr;
  }));
  // The player's choice, as the dialog hands it over.
  Q_EMIT dialog->filesSelected({QString::fromStdString((pictures / "gate.png").string())});
  dialog->close();
  ASSERT_TRUE(run_until([&] { return shows_text(find_item(report, "screenshot0"), "gate.png"); }))
      << find_item(report, "notice")->property("text").toString().toStdString();
  ASSERT_TRUE(click(report, "consent"));
  ASSERT_TRUE(run_until([&] { return click(report, "send-report"); }, 5s));
  fs::path queued;
  ASSERT_TRUE(run_until([&] {
    if (!fs::exists(data / "bug-reports")) return false;
    for (const auto& entry : fs::directory_iterator(data / "bug-reports")) {
      if (fs::exists(entry.path() / "record.json")) queued = entry.path();
    }
    return !queued.empty();
  })) << "the report was not queued";

  // The three locks and the queued report with its copies.
  const std::vector<fs::path> private_files = {config / "preferences.lock", data / "game" / "store.lock",
                                               data / "game" / "game.lock", queued / "record.json",
                                               queued / "screenshot-0.jpg", queued / "log.txt"};
  for (const fs::path& file : private_files) {
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write)
        << file;
  }
  EXPECT_TRUE(fs::exists(config / "instance" / "channel"));
  for (const fs::path& root : {config, data}) {
    for (const auto& [path, status] : entries_under(root)) {
      const fs::perms mode = status.permissions() & fs::perms::mask;
      if (status.type() == fs::file_type::directory) {
        EXPECT_EQ(mode, fs::perms::owner_all) << path;
      } else {
        EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << path;
      }
    }
  }
  for (const fs::path& file : private_files) {
    const std::optional<bool> readable = another_user_can_open(file);
    if (!readable) break;
    EXPECT_FALSE(*readable) << file;
  }
}

// A world's name and a report's id from the services, holding a
// right-to-left override and line breaks, are drawn each on one line, in
// the order they came.
TEST_F(LauncherRoad, OutsideWordsAreDrawnOnOneLineInTheirOrder) {
  feeds.on(Route::get("/servers.json"),
           Reply::ok(R"([{"id":"ember","name":"Ember\u202e-1\r\nWest","availability":"online"}])"));
  reports.set_create_answer([](core::json::Members& answer) {
    for (auto& [key, value] : answer) {
      if (key == "display_id") value = core::json::Value("R-\u202E42\r\n7");
    }
  });
  LauncherApp app(context(), options());
  ASSERT_TRUE(app.build());
  QQuickWindow* window = app.main_window()->window();
  ASSERT_TRUE(run_until(
      [&] { return app.launcher().state().worlds.size() == 1 && !app.launcher().state().feeds_busy; }));
  ASSERT_TRUE(click(window, "refresh"));
  QQuickItem* name = nullptr;
  ASSERT_TRUE(run_until([&] {
    name = find_item(window, "world-name");
    return name != nullptr && name->property("text").toString().startsWith("Ember-1");
  }));
  EXPECT_EQ(name->property("text").toString(), "Ember-1 West");
  EXPECT_EQ(name->property("lineCount").toInt(), 1);

  ASSERT_TRUE(sign_in_with_code(app));
  ASSERT_TRUE(click(window, "report-bug"));
  ASSERT_TRUE(run_until([&] { return window_named("reportWindow") != nullptr; }));
  QQuickWindow* report = window_named("reportWindow");
  ASSERT_TRUE(run_until([&] { return click(report, "description"); }, 5s));
  ui::testing::type_text(report, "The gate stays shut");
  ASSERT_TRUE(click(report, "consent"));
  ASSERT_TRUE(run_until([&] { return click(report, "send-report"); }, 5s));
  QQuickItem* sent = nullptr;
  ASSERT_TRUE(run_until([&] {
    sent = find_item(report, "sentLine");
    return sent != nullptr && sent->isVisible();
  }));
  EXPECT_EQ(sent->property("text").toString(), "Your report ID: R-42 7");
  EXPECT_EQ(sent->property("lineCount").toInt(), 1);
  // Delivered, the message bar says so in one line.
  QQuickItem* message = nullptr;
  ASSERT_TRUE(run_until([&] {
    message = find_item(window, "message-text");
    return message != nullptr && message->isVisible() &&
           message->property("text").toString().contains("R-42");
  }));
  EXPECT_EQ(message->property("text").toString(), "Bug report R-42 7 delivered. Thank you!");
  EXPECT_EQ(message->property("lineCount").toInt(), 1);
}

}  // namespace
}  // namespace tavrin::launcher::app
