/*
 * Drives FeedsLoader through the whole home screen with scripted HTTP replies, then checks the
 * state, the saved preferences, the panel and the notes windows. Each test sets its replies, calls
 * make(), triggers a fetch and lets the work settle before looking at results. Several replies
 * given for one route are used in turn, one per request.
 */
#include "launcher/ui/home/feeds_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/ui/home/home_fixture_test.h"

namespace tavrin::launcher::ui {
namespace {

using tavrin::testing::Reply;
using tavrin::testing::Route;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* two_worlds =
    R"([{"id":"w1","name":"Aldmoor","availability":"online","endpoint":"https://w1.example.org/"},)"
    R"({"id":"w2","name":"Brennic","availability":"maintenance"}])";
constexpr const char* one_article =
    R"([{"title":"Patch 1.2","summary":"Fixes","url":"https://news.example.org/1","category":"update"}])";

class FeedsLoaderTest : public testing::HomeFixture {
 protected:
  // Waits for the save as well as the fetch, because a completion that falls back to the first
  // world clears feeds_busy and starts a save of its own.
  bool idle() {
    return settle_until([this] { return !state().feeds_busy && !state().save_in_flight; });
  }
  // Compares message ids, so the checks do not depend on the UI language.
  std::string status(const i18n::LocalizedText& text) const { return std::string(text.id()); }
};

TEST_F(FeedsLoaderTest, AFirstListSelectsTheFirstWorldAndSavesIt) {
  feeds.on(Route::get("/servers.json"), Reply::ok(two_worlds));
  feeds.on(Route::get("/news.json"), Reply::ok(one_article));
  make();
  home().feeds.refresh_feeds();
  home().feeds.refresh_feeds();  // ignored while the first runs
  ASSERT_TRUE(idle());
  // One request for each feed; a second refresh that was not ignored would make four.
  EXPECT_EQ(feeds.requests().size(), 2u);
  ASSERT_EQ(state().worlds.size(), 2u);
  EXPECT_EQ(status(state().worlds_status), "servers-status-reported");
  ASSERT_EQ(state().news.size(), 1u);
  EXPECT_EQ(state().news[0].url, "https://news.example.org/1");
  EXPECT_EQ(status(state().news_status), "news-status-latest");
  EXPECT_EQ(state().preferences.selected_server, "w1");
  // Read back from the file, which shows that the choice was saved and not just held in memory.
  EXPECT_EQ(core::load_preferences(config() / "preferences.json")->selected_server, "w1");
  // The last push to the panel must already carry the newly chosen world.
  ASSERT_TRUE(panel.pushes.back().selected_world);
  EXPECT_EQ(panel.pushes.back().selected_world->id, "w1");
}

// The second refresh fails in two ways, an HTTP 503 for the worlds and an unreadable body for the
// news. Both must end as an error status with the earlier entries kept.
TEST_F(FeedsLoaderTest, AFailedFetchKeepsTheListsAndMarksWorldsUnknown) {
  feeds.on(Route::get("/servers.json"), Reply::ok(two_worlds));
  feeds.on(Route::get("/servers.json"), Reply::with_status(503));
  feeds.on(Route::get("/news.json"), Reply::ok(one_article));
  feeds.on(Route::get("/news.json"), Reply::ok("not json"));
  make();
  home().feeds.refresh_feeds();
  ASSERT_TRUE(idle());
  home().feeds.refresh_feeds();
  ASSERT_TRUE(idle());
  ASSERT_EQ(state().worlds.size(), 2u);
  for (const auto& world : state().worlds) EXPECT_EQ(world.availability, core::patch::Availability::Unknown);
  EXPECT_THAT(status(state().worlds_status), StartsWith("error-"));
  EXPECT_EQ(state().news.size(), 1u);
  EXPECT_THAT(status(state().news_status), StartsWith("error-"));
  EXPECT_EQ(state().preferences.selected_server, "w1") << "the selection survives";
}

TEST_F(FeedsLoaderTest, ASelectionThatLeftTheListFallsBackToTheFirstWorld) {
  feeds.on(Route::get("/servers.json"), Reply::ok(R"([{"id":"w9","name":"New","availability":"online"}])"));
  make({.news = false});
  home().feeds.select_world("w2");
  // Lets the save of "w2" finish first, so the refresh compares the new list with that selection.
  ASSERT_TRUE(idle());
  home().feeds.refresh_feeds();
  ASSERT_TRUE(idle());
  EXPECT_EQ(state().preferences.selected_server, "w9");
  // The news has no address here, so the refresh must leave its status as it was.
  EXPECT_EQ(status(state().news_status), "news-status-unconfigured");
}

TEST_F(FeedsLoaderTest, AnEmptyListKeepsTheSelectionAndMissingAddressesFetchNothing) {
  feeds.on(Route::get("/servers.json"), Reply::ok("[]"));
  make({.news = false});
  home().feeds.refresh_feeds();
  ASSERT_TRUE(idle());
  EXPECT_EQ(status(state().worlds_status), "servers-status-empty");
  // An empty list selects nothing, so no preferences file may be written.
  EXPECT_FALSE(std::filesystem::exists(config() / "preferences.json"));

  make({.servers = false, .news = false});
  home().feeds.refresh_feeds();
  // Checked without waiting: with no address at all the refresh returns before it marks itself
  // busy or starts a job.
  EXPECT_FALSE(state().feeds_busy);
  EXPECT_EQ(status(state().worlds_status), "servers-status-unconfigured");
}

TEST_F(FeedsLoaderTest, PatchNotesOpenTheNotesOrTheFailure) {
  feeds.on(Route::get("/game/releases/1.2.3/notes.md"), Reply::ok("# Notes\nFixed things."));
  feeds.on(Route::get("/game/releases/1.2.3/notes.md"), Reply::with_status(404));
  make();
  home().feeds.fetch_patch_notes();  // no installed version: nothing
  runner.settle();
  EXPECT_THAT(windows.notes, IsEmpty());

  // The version is read at each call, so setting it now is enough for the next fetch to go ahead.
  panel.version = "1.2.3";
  home().feeds.fetch_patch_notes();
  runner.settle();
  home().feeds.fetch_patch_notes();
  runner.settle();
  ASSERT_EQ(windows.notes.size(), 2u);
  EXPECT_EQ(windows.notes[0], "# Notes\nFixed things.");
  // The 404 opens a window too, and its text starts with a heading mark like the notes themselves.
  EXPECT_THAT(windows.notes[1], StartsWith("#")) << windows.notes[1];
}

// The notes a service sends with a right-to-left override reach the window
// with their lines and without the override.
TEST_F(FeedsLoaderTest, PatchNotesLoseTheirDirectionControlsAndKeepTheirLines) {
  feeds.on(Route::get("/game/releases/1.2.3/notes.md"),
           Reply::ok("# Notes\n\nFixed \u202Eevil\u202C things.\n\u05E9\u05DC\u05D5\u05DD\n"));
  make();
  panel.version = "1.2.3";
  home().feeds.fetch_patch_notes();
  runner.settle();
  ASSERT_EQ(windows.notes.size(), 1u);
  // Only the two direction controls are gone. The blank line, the Hebrew word and the final line
  // break are all kept.
  EXPECT_EQ(windows.notes[0], "# Notes\n\nFixed evil things.\n\u05E9\u05DC\u05D5\u05DD\n");
}

}  // namespace
}  // namespace tavrin::launcher::ui
