/*
 * Checks the merge of preferences as a plain function, then the saver as a whole through the
 * fixture. The saver tests write a real preferences.json in the fixture's config folder: they
 * change a setting, wait until no save is in flight, and compare the file, the home state and the
 * calls on the fakes.
 */
#include "launcher/ui/home/preference_saver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/ui/home/home_fixture_test.h"

namespace tavrin::launcher::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

class PreferenceSaverTest : public testing::HomeFixture {
 protected:
  // The language is process-wide, so a test that switches it must not leave it to the next one.
  void TearDown() override { i18n::set_current_ui_language(i18n::UiLanguage::En); }

  core::Preferences on_disk() const {
    auto loaded = core::load_preferences(config() / "preferences.json");
    EXPECT_TRUE(loaded);
    return loaded.value_or(core::Preferences{});
  }
  // Covers a queued save too: finish starts it before it returns, so save_in_flight is set again
  // by the time the condition is next tested.
  bool idle() {
    return settle_until([this] { return !state().save_in_flight; });
  }
};

TEST(RebasePreferencesTest, TakesOnlyWhatChangedAfterTheRunningSave) {
  core::Preferences saved;
  core::Preferences written = saved;
  written.auto_update = false;
  core::Preferences queued = written;
  queued.selected_server = "w2";
  queued.scene = core::Scene::Moonlit;

  // The running save succeeded: the file holds `written`.
  auto next = rebase_preferences(written, written, queued);
  EXPECT_EQ(next, queued);

  // It failed: the file still holds `saved`, and only the later choices
  // are written; the failed one is not retried.
  next = rebase_preferences(saved, written, queued);
  // queued holds false here, but so does written, so it is no later choice and the saved true
  // stays.
  EXPECT_TRUE(next.auto_update);
  EXPECT_EQ(next.selected_server, "w2");
  EXPECT_EQ(next.scene, core::Scene::Moonlit);

  // A later request that puts a field back to the saved value wins too.
  core::Preferences back = written;
  back.auto_update = true;
  // true differs from the false in written, so it counts as a later choice and is taken.
  EXPECT_TRUE(rebase_preferences(written, written, back).auto_update);
}

TEST_F(PreferenceSaverTest, RapidChangesAllReachTheFile) {
  make({.servers = false, .news = false});
  auto& saver = home().preferences;
  saver.set_auto_update(false);
  ASSERT_TRUE(state().save_in_flight);
  EXPECT_TRUE(state().preferences.auto_update) << "shown only once written";
  // The first save is still in flight, so these requests wait. Each setter builds on the latest
  // request, so the last one carries all the changes before it.
  saver.set_parallel_downloads(false);
  saver.set_scene(1);
  home().feeds.select_world("w1");
  home().feeds.select_world("w2");
  saver.set_show_character(false);
  ASSERT_TRUE(idle());

  const auto file = on_disk();
  EXPECT_FALSE(file.auto_update);
  EXPECT_FALSE(file.parallel_downloads);
  EXPECT_EQ(file.scene, core::Scene::Moonlit);
  EXPECT_EQ(file.selected_server, "w2");
  EXPECT_FALSE(file.show_character);
  EXPECT_EQ(state().preferences, file);
  EXPECT_FALSE(panel.pushes.back().parallel_downloads);
}

TEST_F(PreferenceSaverTest, AFailedWriteKeepsTheOldValueAndSaysWhy) {
  make({.servers = false, .news = false});
  std::filesystem::create_directories(config() / "preferences.json");  // cannot be replaced by a file
  home().preferences.set_auto_update(false);
  ASSERT_TRUE(idle());
  // A failed write leaves the home state as it was, so the control goes on showing the value the
  // file would have replaced.
  EXPECT_TRUE(state().preferences.auto_update);
  EXPECT_THAT(message(), StartsWith("error-"));
}

TEST_F(PreferenceSaverTest, LanguageIsSavedOnlyWhenItChangesAndSwitchesTheUi) {
  // System and shown language are both French, so saving French as the player's choice changes the
  // file but not the screen.
  system_language = i18n::UiLanguage::Fr;
  i18n::set_current_ui_language(i18n::UiLanguage::Fr);
  make({.servers = false, .news = false});
  home().preferences.set_language(core::Language::Fr);
  ASSERT_TRUE(idle());
  EXPECT_EQ(on_disk().language, core::Language::Fr);
  EXPECT_TRUE(windows.calls.empty()) << "the language shown did not change";

  home().preferences.set_language(core::Language::Fr);
  // French is already the latest choice, so no save starts.
  EXPECT_FALSE(state().save_in_flight);

  home().preferences.set_language(core::Language::Es);
  ASSERT_TRUE(idle());
  EXPECT_EQ(i18n::current_ui_language(), i18n::UiLanguage::Es);
  EXPECT_THAT(windows.calls, ElementsAre("retranslate"));
}

TEST_F(PreferenceSaverTest, AutoUpdateDownloadsAnOfferedLauncherRelease) {
  make({.servers = false, .news = false});
  launcher_update.update_state = LauncherUpdateState::Available;
  // Another setting than auto_update is changed on purpose: with auto_update on by default, any
  // successful save fetches the offered release.
  home().preferences.set_restart_after_update(true);
  ASSERT_TRUE(idle());
  EXPECT_THAT(launcher_update.calls, ElementsAre("download:0"));
  EXPECT_TRUE(panel.pushes.back().restart_after_update);
}

}  // namespace
}  // namespace tavrin::launcher::ui
