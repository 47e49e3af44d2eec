/*
 * Checks the home screen's view functions by feeding them hand-built state and comparing the
 * results with literal English texts and picture paths. Tables of named rows cover the update
 * notice and the news buttons, with SCOPED_TRACE naming the row that failed. The worlds tests
 * build one state and then change single fields, so the order of those steps matters: later checks
 * inherit what earlier ones set. No window or network is involved.
 */
#include "launcher/ui/home/home_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "launcher/i18n/ui_language_testing.h"

namespace tavrin::launcher::ui {
namespace {

using core::patch::Availability;
using core::patch::Server;
using i18n::LocalizedText;
using i18n::UiLanguage;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

class HomeView : public ::testing::Test {
 protected:
  // Pins the UI language for the life of each test, because the expected strings are English and
  // the functions resolve text in whatever language is current. Tests that compare text need this
  // fixture.
  i18n::ScopedUiLanguage english_{UiLanguage::En};
};

TEST_F(HomeView, UpdateNoticeByStatus) {
  using Kind = LauncherUpdateView::Kind;
  // The three game states differ only in what a Ready update looks at: nothing going on, one
  // running instance, or a game update in progress.
  GamePanelView idle_game;
  GamePanelView running_game;
  running_game.running_instances = 1;
  GamePanelView updating_game;
  updating_game.run_in_progress = true;
  struct Row {
    const char* name;
    LauncherUpdateView update;
    GamePanelView game;
    std::optional<UpdateNotice> notice;
  };
  // The updates are filled by position as kind, version, progress, notice, and members left out
  // keep their defaults. The last row passes an empty version and zero progress only to reach the
  // notice. 0.125 is exact in binary, so it gives exactly 12.5 percent and the expected 13 truly
  // tests the halfway case; rounding halves to even would give 12. The 1.7 and -0.2 rows pin both
  // ends of the clamp.
  const Row rows[] = {
      {"idle", {Kind::Idle}, idle_game, std::nullopt},
      {"checking", {Kind::Checking}, idle_game, std::nullopt},
      {"available",
       {Kind::Available, "2026.10.27"},
       idle_game,
       UpdateNotice{"Launcher v2026.10.27 available", NoticeButton{"launcher-download", "Download", true}}},
      {"downloading rounds half up",
       {Kind::Downloading, "2", 0.125},
       idle_game,
       UpdateNotice{"Downloading launcher v2 \xC2\xB7 13%", std::nullopt}},
      {"downloading above 1",
       {Kind::Downloading, "2", 1.7},
       idle_game,
       UpdateNotice{"Downloading launcher v2 \xC2\xB7 100%", std::nullopt}},
      {"downloading below 0",
       {Kind::Downloading, "2", -0.2},
       idle_game,
       UpdateNotice{"Downloading launcher v2 \xC2\xB7 0%", std::nullopt}},
      {"ready, a game runs",
       {Kind::Ready, "2"},
       running_game,
       UpdateNotice{"Close all games to update the launcher",
                    NoticeButton{"launcher-restart", "Restart to update", false}}},
      {"ready, game update runs",
       {Kind::Ready, "2"},
       updating_game,
       UpdateNotice{"Game update in progress. The launcher restarts after it",
                    NoticeButton{"launcher-restart", "Restart to update", false}}},
      {"ready",
       {Kind::Ready, "2"},
       idle_game,
       UpdateNotice{"Launcher v2 ready", NoticeButton{"launcher-restart", "Restart to update", true}}},
      {"applying",
       {Kind::Applying, "2"},
       idle_game,
       UpdateNotice{"Installing launcher v2\xE2\x80\xA6", std::nullopt}},
      {"notice",
       {Kind::Notice, "", 0, LocalizedText("update-rollback-failed").with_str_arg("reason", "disk full")},
       idle_game,
       UpdateNotice{
           "An unfinished launcher update could not be rolled back (disk full); reinstall the launcher",
           std::nullopt}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(update_notice(row.update, row.game), row.notice);
  }
  EXPECT_EQ(update_percent(0.005), 1);  // halves away from zero
  // Covers the early return for NaN, which no row of the table reaches.
  EXPECT_EQ(update_percent(nan), 0);
}

// Builds an article whose other texts derive from its title. The title is read three times, so it
// is copied into the first field; only the picture, used once, is moved.
NewsArticle article(std::string title, std::optional<std::string> picture = std::nullopt) {
  return {title, "summary of " + title, "events", "https://tavrin.test/" + title, std::move(picture)};
}

TEST_F(HomeView, NewsPanelShowsAtMostThreeArticles) {
  LauncherState state;
  state.news_status = LocalizedText("news-status-latest");
  state.news = {article("a")};
  NewsPanelView one = news_panel(state);
  // Asserted rather than expected, because the next line dereferences the optional.
  ASSERT_TRUE(one.featured);
  EXPECT_EQ(one.featured->title, "a");
  EXPECT_TRUE(one.rows.empty());

  // One article more than the panel holds: "a" is featured, "b" and "c" become rows, and "d" must
  // vanish.
  state.news = {article("a"), article("b"), article("c"), article("d")};
  NewsPanelView four = news_panel(state);
  EXPECT_EQ(four.featured->title, "a");
  ASSERT_EQ(four.rows.size(), 2u);
  EXPECT_EQ(four.rows[0].title, "b");
  EXPECT_EQ(four.rows[1].title, "c");
  EXPECT_EQ(four.refresh_tooltip, "Latest from Tavrin");
}

TEST_F(HomeView, NewsPanelPlaceholderAndButtons) {
  struct Row {
    const char* name;
    bool busy, news_configured, servers_configured, release, installed;
    std::string placeholder, refresh_label;
    bool refresh_enabled, notes_enabled;
  };
  // No row sets a news status, so the text for an unconfigured feed is the state's default, and it
  // appears even where news_configured is true: the panel shows the status as given and does not
  // derive it from the flags. The last two rows separate the buttons' conditions: a worlds feed
  // alone enables refresh, while an installed game without a release feed leaves the notes
  // disabled.
  const Row rows[] = {
      {"nothing configured", false, false, false, false, false, "Website news feed is not configured",
       "Refresh news", false, false},
      {"refreshing", true, true, false, true, false, "Loading news\xE2\x80\xA6", "Refreshing\xE2\x80\xA6",
       false, false},
      {"only worlds configured, installed", false, false, true, true, true,
       "Website news feed is not configured", "Refresh news", true, true},
      {"installed but no release feed", false, true, false, false, true,
       "Website news feed is not configured", "Refresh news", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LauncherState state;
    state.feeds_busy = row.busy;
    state.news_configured = row.news_configured;
    state.servers_configured = row.servers_configured;
    state.game.game_release_configured = row.release;
    // Only the presence of a version counts for the notes button; its text is arbitrary.
    if (row.installed) state.game.installed_version = "1.0";
    NewsPanelView view = news_panel(state);
    EXPECT_FALSE(view.featured);
    EXPECT_EQ(view.placeholder, row.placeholder);
    EXPECT_EQ(view.refresh_label, row.refresh_label);
    EXPECT_EQ(view.refresh_enabled, row.refresh_enabled);
    EXPECT_EQ(view.notes_enabled, row.notes_enabled);
  }
}

Server world(std::string id, std::string name, Availability availability) {
  return {std::move(id), std::move(name), availability, std::nullopt};
}

TEST_F(HomeView, WorldCardLooks) {
  LauncherState state;
  // The names probe the art match: "EU-1" and "Eu-1" differ from the pattern only in case and get
  // the picture, "eu-10" has one character too many, and "EU 1" has the right length but a space
  // for the hyphen. The four worlds also cover the four availability values.
  state.worlds = {world("w1", "EU-1", Availability::Online), world("w2", "eu-10", Availability::Maintenance),
                  world("w3", "EU 1", Availability::Offline), world("w4", "Eu-1", Availability::Unknown)};
  // Selection and hover sit on different worlds, so the three card faces all occur in one list.
  state.preferences.selected_server = "w2";
  state.hovered_world = "w3";
  state.worlds_status = LocalizedText("servers-status-reported");
  auto cards = world_cards(state);
  // Stops the test on a wrong count, since the loop below uses the card index to read the four
  // expected rows.
  ASSERT_EQ(cards.size(), 4u);

  struct Row {
    std::string face;
    std::optional<std::string> art;
    std::string word, icon, tag;
    bool selected;
  };
  const Row rows[] = {
      {"ui/server-card-normal.png", "servers/eu-1.png", "Online", "icons/status-online.png", " ", false},
      {"ui/server-card-selected.png", std::nullopt, "Maintenance", "icons/status-maintenance.png", "Selected",
       true},
      {"ui/server-card-hover.png", std::nullopt, "Offline", "icons/status-offline.png", " ", false},
      {"ui/server-card-normal.png", "servers/eu-1.png", "Not checked", "icons/status-offline.png", " ",
       false},
  };
  for (std::size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(cards[i].id);
    EXPECT_EQ(cards[i].face, rows[i].face);
    EXPECT_EQ(cards[i].art, rows[i].art);
    EXPECT_EQ(cards[i].availability_word, rows[i].word);
    EXPECT_EQ(cards[i].availability_icon, rows[i].icon);
    EXPECT_EQ(cards[i].tag, rows[i].tag);
    EXPECT_EQ(cards[i].selected, rows[i].selected);
    EXPECT_TRUE(cards[i].enabled);
  }
  // Shows the three tooltip arguments together: the world's name, its translated availability and
  // the resolved worlds status.
  EXPECT_EQ(cards[0].tooltip, "Select EU-1 \xE2\x80\x94 Online. Availability reported by server service");

  // A save in flight: no card works and none shows the hover face.
  state.save_in_flight = true;
  // The hover on "w3" is still set, so this proves that world_cards itself suppresses the hover
  // face during a save.
  for (const auto& card : world_cards(state)) {
    EXPECT_FALSE(card.enabled);
    EXPECT_NE(card.face, "ui/server-card-hover.png");
  }

  // A remembered world that is no longer listed marks no card.
  state.preferences.selected_server = "gone";
  for (const auto& card : world_cards(state)) EXPECT_FALSE(card.selected);
}

TEST_F(HomeView, WorldsPlaceholder) {
  LauncherState state;
  // A fresh state has no worlds and is not refreshing, so the default status line shows.
  EXPECT_EQ(worlds_placeholder(state), "Availability service is not configured");
  state.feeds_busy = true;
  EXPECT_EQ(worlds_placeholder(state), std::nullopt);  // blank while refreshing
  state.feeds_busy = false;
  // With the refresh over, the non-empty list alone must now keep the line away.
  state.worlds = {world("w1", "A", Availability::Online)};
  EXPECT_EQ(worlds_placeholder(state), std::nullopt);
}

}  // namespace
}  // namespace tavrin::launcher::ui
