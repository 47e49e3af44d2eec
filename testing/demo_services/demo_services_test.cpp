// tavrin-demo-services as ./run.sh starts it, used through the launcher's own
// core code: the client trusts the demo's authority only through
// SSL_CERT_FILE, and every address comes from the services.json it wrote.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "bugreport/payload.h"
#include "bugreport/uploader.h"
#include "core/auth/account_flags.h"
#include "core/auth/browser_sign_in.h"
#include "core/auth/device_sign_in.h"
#include "core/auth/profile.h"
#include "core/auth/tokens.h"
#include "core/game/graphics_adapters.h"
#include "core/install/install_records.h"
#include "core/install/installation.h"
#include "core/install/release_key.h"
#include "core/install/signed_root.h"
#include "core/install/update_journal.h"
#include "core/net/http_fetch.h"
#include "core/net/release_http.h"
#include "core/net/service_config.h"
#include "core/patch/install_run.h"
#include "core/patch/launcher_release.h"
#include "core/patch/notes_and_servers.h"
#include "testing/child_process.h"
#include "testing/fake_game/fake_game_path.h"
#include "testing/scoped_env.h"
#include "testing/scripted_browser.h"
#include "testing/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the demo services program as a child process and drives it with the launcher's core
// library: installing and updating the game, signing in, reading news and worlds, sending
// telemetry and a bug report. start() spawns the program, waits for its summary line, then loads
// demo.env and services.json into environment_ and config_, where the helpers and tests find their
// addresses. A test restarts the services with stop() and start() on the same folder, and both
// members then describe the new process. The child's output is one stream read in order by
// start(), next_line_starting() and stop(), so a line one of them passes over is gone for the
// others.
constexpr std::string_view first_version = "2026.11.11-1";
constexpr std::string_view second_version = "2026.11.18-1";

// Splits each line at its first '=', so "A=b=c" gives the key "A" and the value "b=c". A line
// without '=' is skipped, and of two lines with the same key the later one wins.
std::map<std::string, std::string> read_environment_file(const fs::path& path) {
  std::map<std::string, std::string> entries;
  std::string text = read_file(path);
  std::size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline makes find() return npos; min() turns that into the text's
    // size, so start ends past it and the loop stops. With npos itself, end + 1 would wrap to 0
    // and the loop would begin again.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (const auto equals = line.find('='); equals != std::string::npos) {
      entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    start = end + 1;
  }
  return entries;
}

// Each test gets its own folder and its own process. Within a test dir_ stays while demo_ comes
// and goes, which is how state passes from one start to the next.
class DemoServicesTest : public ::testing::Test {
 protected:
  // A fatal failure in here makes GoogleTest skip the test body, so the body can count on running
  // services and a filled config_.
  void SetUp() override { start(); }

  // Through stop() every test also checks that the services end in order, unless it has stopped
  // them itself already.
  void TearDown() override { stop(); }

  // Starts the services on the test's folder, as ./run.sh does, and reads
  // what they wrote there.
  void start() {
    // The folder is the same at every start, so a restart finds the state of the one before. An
    // approval delay of 0 keeps the sign-in tests from waiting, and the launcher feed test counts
    // on the release sequence 11.
    std::vector<std::string> arguments = {
        "--folder", (dir_ / "demo").string(), "--data-mib", std::to_string(data_mib_), "--approve-after",
        "0",        "--launcher-release",     "11"};
    if (game_program_) arguments.insert(arguments.end(), {"--game", game_program_->string()});
    auto child = ChildProcess::spawn(TAVRIN_DEMO_SERVICES_PATH, arguments);
    ASSERT_TRUE(child) << child.error().text();
    // The process goes into demo_ before anything is read from it, so that TearDown() still stops
    // it when a later assertion here fails.
    demo_.emplace(std::move(*child));
    // The summary comes once every file is written.
    for (;;) {
      // Lines before the summary are dropped. The assertion also ends the loop when the child
      // exits early, since no summary could come then.
      const auto line = demo_->read_line();
      ASSERT_TRUE(line) << "the demo services ended before they were up";
      if (line->starts_with("Demo services are up")) break;
    }
    environment_ = read_environment_file(dir_ / "demo" / "demo.env");
    auto config = core::parse_service_config(read_file(dir_ / "demo" / "services.json"));
    ASSERT_TRUE(config) << config.error().debug();
    config_ = *config;
    trust_.reset();
    // This is set in the test's own process, because the clients that must trust the authority run
    // here. It has to happen before a test makes its first request.
    trust_.emplace("SSL_CERT_FILE", environment_.at("SSL_CERT_FILE"));
    // Keeps a proxy configured on the machine from catching the requests to the loopback ports.
    no_proxy_.emplace("NO_PROXY", "127.0.0.1,localhost");
  }

  // Stops them as ./run.sh does when the launcher ends.
  void stop() {
    // Nothing runs after an earlier stop() or a failed spawn; returning here lets TearDown() call
    // this in either case.
    if (!demo_) return;
    demo_->send_signal(SIGTERM);
    // The output is read to its end before wait(), so the child cannot block on writing lines
    // nobody takes. The text then explains a failed check below.
    std::string rest;
    while (const auto line = demo_->read_line()) rest += *line + "\n";
    EXPECT_EQ(demo_->wait(), 0) << rest;
    EXPECT_NE(rest.find("Stopping the demo services"), std::string::npos) << rest;
    demo_.reset();
  }

  // Goes through the whole device sign-in: ask for a code, then poll until it is approved. ASSERT_
  // macros need a void function, hence EXPECT_ here; a failed poll returns an empty session, which
  // callers notice by its missing refresh_token.
  core::auth::AccountSession sign_in_with_code() {
    const auto auth = core::auth::new_auth_client(config_.auth, {.client_version = "2026.11.11-1+demo"});
    EXPECT_TRUE(auth) << auth.error().debug();
    const auto started = core::auth::start_device_sign_in(*auth);
    EXPECT_TRUE(started) << started.error().debug();
    auto session = core::auth::poll_device_sign_in(*auth, *started,
                                                   core::auth::CancellableClock(platform::real_clock()));
    EXPECT_TRUE(session) << session.error().debug();
    return session ? *session : core::auth::AccountSession{};
  }

  // The next line the demo prints that starts with `prefix`.
  std::string next_line_starting(std::string_view prefix) {
    // Lines that do not match are consumed, so expected lines must be asked for in the order they
    // are printed. The call blocks until a match comes or the output ends; the latter fails the
    // test and returns an empty string.
    while (const auto line = demo_->read_line()) {
      if (line->starts_with(prefix)) return *line;
    }
    ADD_FAILURE() << "the demo services ended without a line starting " << prefix;
    return {};
  }

  // Builds a new client at each call, so a request after a restart does not go through one made
  // while the earlier services ran.
  core::HttpClient client() {
    auto made = core::build_blocking_client();
    EXPECT_TRUE(made);
    return *made;
  }

  // The game installation as the launcher makes it from services.json.
  core::install::Installation installation() {
    // The key file lies outside the demo folder and lasts for the whole test, so releases served
    // after a restart must still verify under the key taken at the first install.
    auto settings = std::make_shared<core::ReleaseSettings>(
        core::ReleaseSettings{core::release_feed_url(*config_.game_release, core::install::windows_target),
                              dir_ / "release-key.json"});
    return core::install::new_installation(dir_ / "game", settings);
  }

  // Installs or updates; `packs` gets the number of packs the download had.
  std::string install(const core::install::Installation& game, std::uint64_t* packs = nullptr) {
    core::patch::ProgressCallback progress;
    if (packs != nullptr) {
      // Each report that has pipeline data overwrites the count, so the last one stands. If none
      // has any, *packs stays as it was, which is why the caller starts it at 0.
      progress = [packs](const core::patch::InstallProgress& report) {
        if (report.pipeline) *packs = report.pipeline->total_groups;
      };
    }
    auto outcome = core::patch::install_or_update_game(game, false, {}, progress);
    if (!outcome) {
      ADD_FAILURE() << outcome.error().debug();
      return {};
    }
    // An outcome other than Ready gives "not ready" and an error gives an empty string; neither
    // equals a version, so the caller's comparison fails too.
    const auto* ready = std::get_if<core::patch::InstallOutcome::Ready>(&outcome->value);
    return ready ? ready->version : "not ready";
  }

  // The active generation of the installed game.
  core::install::Current active_generation() {
    // fs::canonical throws when the path does not exist, so this is for use after an install. The
    // result is tested twice: once for a readable file, once for a generation in it.
    const auto current = core::install::read_current_file(fs::canonical(dir_ / "game"));
    EXPECT_TRUE(current && *current);
    return current && *current ? **current : core::install::Current{};
  }
  std::uint64_t installed_sequence() { return active_generation().sequence; }
  // Asks the services to publish the update, as kill -USR1 does; the answer's
  // status, 0 when none came.
  int publish_update() {
    // The address comes from environment_ at each call, so this reaches the process now running.
    auto asked = client().send(core::HttpRequest{
        .method = "POST", .url = *core::parse_url(environment_.at("TAVRIN_DEMO_UPDATE_URL")), .body = ""});
    EXPECT_TRUE(asked) << asked.error().text();
    return asked ? asked->status() : 0;
  }
  // The path depends on the active slot, so ask again after each install instead of keeping it: an
  // update may make another generation the active one.
  fs::path installed_files() {
    return fs::canonical(dir_ / "game") / core::install::generation_dir(active_generation().slot) /
           core::install::files_dir_name;
  }

  // What the next start() passes.
  std::uint64_t data_mib_ = 18;
  std::optional<fs::path> game_program_;  // the fake game built beside the services when not set

  // Declared before demo_, so it is destroyed after it, and the folder outlives the process that
  // works in it.
  TempDir dir_;
  std::optional<ChildProcess> demo_;
  std::map<std::string, std::string> environment_;
  core::ServiceConfig config_;
  std::optional<ScopedEnv> trust_;
  std::optional<ScopedEnv> no_proxy_;
};

TEST_F(DemoServicesTest, TheDemoGameInstallsOnFirstUseTrustAndUpdatesWhenAsked) {
  ASSERT_TRUE(config_.game_release);
  // services.json names no key for the game's feed, unlike the launcher's, so the install below
  // has to take the key from the feed itself.
  EXPECT_FALSE(config_.game_release->public_key_hex);
  const auto game = installation();
  std::uint64_t packs = 0;
  ASSERT_EQ(install(game, &packs), first_version);
  EXPECT_GT(packs, 1u);  // as real releases come, not one pack of everything
  // The feed's own key, taken on first use and kept.
  const auto key = core::install::load_cached_release_key(dir_ / "release-key.json");
  // The first test is that the file could be read, the second that it held a key.
  ASSERT_TRUE(key && *key);

  // The installed executable is the demo game, and answers the launcher.
  const fs::path files = installed_files();
  const auto adapters = core::game::list_graphics_adapters(files / "bin" / "tavrin-game", files, {});
  ASSERT_TRUE(adapters) << adapters.error().text();
  EXPECT_EQ(adapters->adapters.size(), 2u);
  const auto notes =
      core::patch::fetch_release_notes(client(), config_.game_release->manifest_url, first_version);
  ASSERT_TRUE(notes) << notes.error().debug();
  EXPECT_NE(notes->find(first_version), std::string::npos);

  // Nothing new until the update is asked for.
  EXPECT_EQ(install(game), first_version);
  EXPECT_EQ(publish_update(), 200);
  // Reading on from the summary, this skips whatever the services printed during the installs
  // above and stops at the feed's line.
  EXPECT_EQ(next_line_starting("release feed:"), "release feed: published " + std::string(second_version));
  EXPECT_EQ(install(game), second_version);
  EXPECT_TRUE(core::patch::fetch_release_notes(client(), config_.game_release->manifest_url, second_version));
}

TEST_F(DemoServicesTest, StartedAgainOnTheirFolderTheyKeepTheSignInAndTheReleaseTheGameEndedOn) {
  const auto session = sign_in_with_code();
  ASSERT_TRUE(session.refresh_token);
  const auto game = installation();
  ASSERT_EQ(install(game), first_version);
  ASSERT_EQ(publish_update(), 200);
  ASSERT_EQ(install(game), second_version);
  // Taken before the restart, to compare slot and sequence with those after it.
  const auto installed = core::install::read_current_file(fs::canonical(dir_ / "game"));
  ASSERT_TRUE(installed && *installed);
  const std::string feed = config_.game_release->manifest_url.serialize();

  // A second ./run.sh: the services stop and start again on the same folder,
  // every one at the address the launcher knows.
  const auto addresses = environment_;
  // Kept as a copy, like the feed's address and the environment entries, because start() replaces
  // config_ and environment_.
  const std::string issuer = config_.auth.issuer.serialize();
  stop();
  start();
  EXPECT_EQ(config_.game_release->manifest_url.serialize(), feed);
  EXPECT_EQ(config_.auth.issuer.serialize(), issuer);
  // at() throws on a missing entry, so an entry absent from both files cannot pass as equal.
  for (const char* entry : {"TAVRIN_OTLP_ENDPOINT", "TAVRIN_REPORT_ENDPOINT", "TAVRIN_DEMO_UPDATE_URL"}) {
    EXPECT_EQ(environment_.at(entry), addresses.at(entry)) << entry;
  }
  // The saved sign-in refreshes.
  const auto auth = core::auth::new_auth_client(config_.auth, {.client_version = "2026.11.11-1+demo"});
  ASSERT_TRUE(auth) << auth.error().debug();
  // The token was issued by the process that has since ended; the new one can accept it only from
  // the state kept in the folder.
  const auto refreshed = core::auth::refresh_tokens(*auth, session.subject, session.display_name,
                                                    *session.refresh_token, platform::real_clock());
  ASSERT_TRUE(refreshed) << refreshed.error().debug();
  EXPECT_EQ(refreshed->subject, session.subject);
  // The feed still serves the release the game ended on, under the same
  // sequence: the game is up to date, nothing is built again.
  EXPECT_EQ(install(game), second_version);
  const auto current = core::install::read_current_file(fs::canonical(dir_ / "game"));
  ASSERT_TRUE(current && *current);
  // The version alone would not show a second install, as the same version can come back under a
  // higher sequence. An unchanged slot and sequence do.
  EXPECT_EQ((*current)->slot, (*installed)->slot);
  EXPECT_EQ((*current)->sequence, (*installed)->sequence);

  // A revoked token stays revoked after another restart.
  ASSERT_TRUE(core::auth::revoke_refresh_token(*auth, *session.refresh_token));
  stop();
  start();
  const auto again = core::auth::new_auth_client(config_.auth, {.client_version = "2026.11.11-1+demo"});
  ASSERT_TRUE(again);
  // This is the token that refreshed after the first restart, so the restart alone does not
  // explain a refusal.
  const auto refused = core::auth::refresh_tokens(*again, session.subject, session.display_name,
                                                  *session.refresh_token, platform::real_clock());
  ASSERT_FALSE(refused);
  // The kind of error matters: a service that could not be reached would also leave no value.
  EXPECT_TRUE(std::holds_alternative<core::AuthError::Expired>(refused.error().value()))
      << refused.error().debug();
}

// Small releases, for the tests that start the services many times.
class SmallDemoServicesTest : public DemoServicesTest {
 protected:
  // Set in the constructor because SetUp() runs after it and already starts the services with this
  // size.
  SmallDemoServicesTest() { data_mib_ = 2; }
};

// A rebuilt demo game, or other data, makes releases the launcher has not
// seen: they come under higher sequences, never under one it installed.
TEST_F(SmallDemoServicesTest, ChangedReleasesComeBackNewerAfterARestartAndTheSignInStays) {
  const auto session = sign_in_with_code();
  ASSERT_TRUE(session.refresh_token);
  const auto game = installation();
  ASSERT_EQ(install(game), first_version);
  const std::uint64_t first_sequence = installed_sequence();
  // Reads config_ at each call, so it works after every restart, and presents the token of the
  // first sign-in each time.
  const auto refreshes = [&] {
    const auto auth = core::auth::new_auth_client(config_.auth, {.client_version = "2026.11.11-1+demo"});
    EXPECT_TRUE(auth) << auth.error().debug();
    return auth && core::auth::refresh_tokens(*auth, session.subject, session.display_name,
                                              *session.refresh_token, platform::real_clock())
                       .has_value();
  };

  // Other data, before the update is out: the first release again, newer.
  stop();
  // Only start() reads this. Another size changes the data packs, so the rebuilt releases differ
  // from those already served under their sequences.
  data_mib_ = 3;
  start();
  EXPECT_TRUE(refreshes());
  ASSERT_EQ(install(game), first_version);
  const std::uint64_t other_data = installed_sequence();
  // The two releases move up as a pair: if the first pair had 100 and 101, the next would have 102
  // and 103. This check asks only that the number is higher.
  EXPECT_GT(other_data, first_sequence);

  // The update, then a rebuilt game: the update again, newer still.
  ASSERT_EQ(publish_update(), 200);
  ASSERT_EQ(install(game), second_version);
  const std::uint64_t update = installed_sequence();
  // The second release follows the first of its pair by one, so with other_data at 102 the update
  // has 103.
  EXPECT_EQ(update, other_data + 1);
  stop();
  game_program_ = dir_ / "rebuilt-game";
  // The appended text is enough to give the program, and so both releases, other digests.
  write_file(*game_program_, read_file(fake_game_path()) + "a rebuilt game");
  start();
  EXPECT_TRUE(refreshes());
  // The update was out when the services stopped, so the rebuilt pair must come back with its
  // second release published, not just the first.
  EXPECT_EQ(install(game), second_version);
  EXPECT_GT(installed_sequence(), update);
  // Shows that the rebuilt program itself arrived, not merely a higher number on the old files.
  EXPECT_EQ(read_file(installed_files() / "bin" / "tavrin-game"), read_file(*game_program_));

  // Unchanged since: the same sequence again.
  const std::uint64_t rebuilt = installed_sequence();
  stop();
  start();
  EXPECT_EQ(install(game), second_version);
  // Services that raised the sequence at every start would pass all the checks above; this one
  // would catch them.
  EXPECT_EQ(installed_sequence(), rebuilt);
}

TEST_F(DemoServicesTest, AStateFileThatDoesNotReadIsReplacedByAFreshStart) {
  stop();
  // The closing brace is missing, so the text is not valid JSON, and the sequence is a string
  // besides.
  write_file(dir_ / "demo" / "demo-state.json", "{\"first_sequence\": \"not a number\"");
  start();
  ASSERT_EQ(install(installation()), first_version);
  stop();
  // The services wrote a state of their own over it, which a later start reads.
  const std::string state = read_file(dir_ / "demo" / "demo-state.json");
  // The broken text had no such entry, so finding it proves that the file was written anew.
  EXPECT_NE(state.find("\"update_published\": false"), std::string::npos) << state;
  // The checks are those inside start(), and the orderly end that TearDown() asks for.
  start();
}

TEST_F(DemoServicesTest, TheLauncherFeedIsSignedWithTheConfiguredKeyAndOffersNothingNewer) {
  ASSERT_TRUE(config_.launcher_release);
  ASSERT_TRUE(config_.launcher_release->public_key_hex);
  // An older launcher is offered the release, verified under the key that
  // services.json names; the running one (11) is told nothing is newer.
  const auto older = core::patch::new_launcher_updater(dir_ / "older", *config_.launcher_release, 10, {});
  // The feed publishes 11 and this updater stands for a launcher at 10, so 11 is newer and is
  // offered.
  const auto offered = core::patch::check_launcher_release(older);
  ASSERT_TRUE(offered) << offered.error().debug();
  ASSERT_TRUE(*offered);
  EXPECT_EQ((*offered)->sequence, 11u);
  // It has a folder of its own, so nothing the older updater may have stored can influence the
  // answer.
  const auto running = core::patch::new_launcher_updater(dir_ / "running", *config_.launcher_release, 11, {});
  const auto none = core::patch::check_launcher_release(running);
  ASSERT_TRUE(none) << none.error().debug();
  // With 11 against 11 the check must succeed and hold no release, which is different from a check
  // that failed.
  EXPECT_FALSE(*none);
}

TEST_F(DemoServicesTest, DeviceSignInApprovesItselfWithFlagsAndAProfileWithAnAvatar) {
  const auto auth = core::auth::new_auth_client(config_.auth, {.client_version = "2026.11.11-1+demo"});
  ASSERT_TRUE(auth) << auth.error().debug();
  const auto started = core::auth::start_device_sign_in(*auth);
  ASSERT_TRUE(started) << started.error().debug();
  const auto session =
      core::auth::poll_device_sign_in(*auth, *started, core::auth::CancellableClock(platform::real_clock()));
  ASSERT_TRUE(session) << session.error().debug();
  EXPECT_EQ(session->display_name, "Demo Player");

  // The flags are read from the access token alone, by number; the profile below gives the same
  // two by name.
  const auto flags = core::auth::account_flags_from_token(session->access_token);
  EXPECT_TRUE(core::auth::account_flag(flags, 4).on);  // early_believer
  EXPECT_TRUE(core::auth::account_flag(flags, 6).on);  // vip_plus
  EXPECT_TRUE(core::auth::feature_flag(flags, 0).on);  // bugreport.enabled

  const auto profile =
      core::auth::refresh_profile(dir_ / "profiles", *auth, session->subject, session->access_token);
  ASSERT_TRUE(profile) << profile.error().debug();
  ASSERT_TRUE(profile->avatar);
  EXPECT_EQ(profile->avatar->extension(), ".png");
  EXPECT_TRUE(profile->email);
  // Comparing vectors also fixes the order and the count, so a further flag in the demo account
  // fails here.
  EXPECT_EQ(profile->flags, (std::vector<std::string>{"early_believer", "vip_plus"}));
}

TEST_F(DemoServicesTest, TheBrowserSignInComesBackAtOnce) {
  const auto auth = core::auth::new_auth_client(config_.auth, {.client_version = "2026.11.11-1+demo"});
  ASSERT_TRUE(auth);
  auto begun = core::auth::begin_browser_sign_in(*auth);
  ASSERT_TRUE(begun) << begun.error().debug();
  // The address and the port are read now, because the next statement moves *begun into the
  // listener's thread.
  const std::string address = begun->authorization_url();
  const std::uint16_t port = *begun->redirect_uri().port();
  // The listener waits for the browser's visit, so it needs a thread of its own while the test
  // plays the browser. auth can be captured by reference: the future from std::async waits for the
  // task when destroyed, and it is destroyed before auth.
  auto outcome = std::async(std::launch::async, [&auth, sign_in = std::move(*begun)]() mutable {
    return core::auth::run_loopback_listener(*auth, std::move(sign_in),
                                             core::auth::CancellableClock(platform::real_clock()));
  });

  // The browser: the authorize page sends it straight back to the listener.
  auto visit = client().send(core::HttpRequest{.url = *core::parse_url(address)});
  ASSERT_TRUE(visit) << visit.error().text();
  // The client returns the redirect instead of following it, so the test takes the next step by
  // hand.
  ASSERT_EQ(visit->status(), 302);
  const auto back = core::parse_url(visit->header_values("location").at(0));
  ASSERT_TRUE(back);
  // Only the path and query of the redirect are used, sent to the listener's port. The query must
  // go along, as it carries the answer to the sign-in.
  EXPECT_EQ(browser_get(port, back->pathname() + back->search()).status, 200);
  // get() waits for the listener's thread to finish and hands over its result.
  const auto session = outcome.get();
  ASSERT_TRUE(session) << session.error().debug();
  EXPECT_EQ(session->display_name, "Demo Player");
}

TEST_F(DemoServicesTest, NewsWorldsAndTelemetryAnswerAsTheLauncherReadsThem) {
  ASSERT_TRUE(config_.news_url && config_.servers_url);
  const auto articles = core::fetch_articles(client(), *config_.news_url);
  ASSERT_TRUE(articles) << articles.error().debug();
  ASSERT_GE(articles->size(), 3u);
  for (const auto& article : *articles) {
    // A picture is optional for an article, but one that is named must load and begin with the PNG
    // signature.
    if (!article.image_url) continue;
    const auto picture = core::fetch_limited(client(), *article.image_url, 8 * 1024 * 1024);
    ASSERT_TRUE(picture) << article.image_url->serialize();
    EXPECT_TRUE(picture->starts_with("\x89PNG")) << article.image_url->serialize();
  }
  EXPECT_TRUE(core::fetch_limited(client(), (*articles)[0].url, 1024 * 1024));

  const auto worlds = core::patch::fetch_server_list(client(), *config_.servers_url);
  ASSERT_TRUE(worlds) << worlds.error().debug();
  ASSERT_FALSE(worlds->empty());
  EXPECT_EQ((*worlds)[0].name, "EU-1");

  // The collector takes an export and tells what it held.
  const std::string spans = R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"name":"tavrin.launch"}]}]}]})";
  auto exported = client().send(
      core::HttpRequest{.method = "POST",
                        .url = *core::parse_url(environment_.at("TAVRIN_OTLP_ENDPOINT") + "/v1/traces"),
                        .headers = {{"Content-Type", "application/json"}},
                        .body = spans});
  ASSERT_TRUE(exported) << exported.error().text();
  EXPECT_EQ(exported->status(), 200);
  // The line follows from the request: the size is that of the body, no authorization header was
  // sent, and the one span gives "1 item" and its name.
  EXPECT_EQ(next_line_starting("telemetry:"), "telemetry: POST /v1/traces, " + std::to_string(spans.size()) +
                                                  " bytes, without a bearer token, 1 item: tavrin.launch");
}

TEST_F(DemoServicesTest, ABugReportSentWithTheDemoAccountsTokenIsDelivered) {
  const auto auth = core::auth::new_auth_client(config_.auth, {.client_version = "2026.11.11-1+demo"});
  ASSERT_TRUE(auth) << auth.error().debug();
  const auto started = core::auth::start_device_sign_in(*auth);
  ASSERT_TRUE(started) << started.error().debug();
  const auto session =
      core::auth::poll_device_sign_in(*auth, *started, core::auth::CancellableClock(platform::real_clock()));
  ASSERT_TRUE(session) << session.error().debug();

  const bugreport::ReportToken token{session->subject, session->access_token};
  // The callback holds its own copy of the token, so it does not depend on the session when the
  // uploader asks.
  auto uploader =
      bugreport::start_bug_report_uploader({.queue_folder = dir_ / "bug-reports",
                                            .service_base = environment_.at("TAVRIN_REPORT_ENDPOINT"),
                                            .tokens = [token] { return std::optional(token); }});
  ASSERT_TRUE(uploader);
  uploader->set_enabled(true);
  // The sizes in the body match the attachments: "jpeg" has 4 bytes and "log" has 3. The subject
  // is the one the token belongs to.
  bugreport::submit_report(
      *uploader,
      {.name = "demo-report",
       .screenshots = {"jpeg"},
       .log = "log",
       .body = bugreport::build_report_payload(
           {.text = "The map does not open", .game_version = "1.0", .screenshot_sizes = {4}, .log_size = 3}),
       .subject = session->subject});

  // Waits until the service has created the report. If the output ended first, the helper returns
  // an empty string and this check fails too.
  EXPECT_TRUE(next_line_starting("bug reports: created ").starts_with("bug reports: created "));
  std::vector<bugreport::ReportOutcome> outcomes;
  // The two outcomes may come in separate calls, so they are collected over up to 200 rounds of 50
  // ms, about 10 seconds in all.
  for (int i = 0; i < 200 && outcomes.size() < 2; ++i) {
    for (auto& outcome : bugreport::take_report_outcomes(*uploader)) outcomes.push_back(std::move(outcome));
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(outcomes.size(), 2u);
  // The order counts: the report is accepted first and delivered after.
  const auto* accepted = std::get_if<bugreport::ReportOutcome::Accepted>(&outcomes[0].value);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->name, "demo-report");
  const auto* delivered = std::get_if<bugreport::ReportOutcome::Delivered>(&outcomes[1].value);
  ASSERT_NE(delivered, nullptr);
  // The same id in both outcomes ties the delivery to the report accepted above.
  EXPECT_EQ(delivered->display_id, accepted->display_id);
}

}  // namespace
}  // namespace tavrin::testing
