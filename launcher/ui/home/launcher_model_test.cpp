/*
 * Tests LauncherModel without any QML: state goes in through update() or the invokables, and
 * results are read from the properties, the row models and signal spies. The fixture gives each
 * test its own model. The cases cover world cards, links, the two menus, row updates and news
 * pictures.
 */
#include "launcher/ui/home/launcher_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "launcher/i18n/ui_language_testing.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

using i18n::LocalizedText;

class LauncherModelTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensure_gui_application(); }

  // Members are built in this order and before SetUp(), so the model's first recompute() runs
  // before english_ exists; each later update() builds the texts again.
  LauncherModel model_;
  i18n::ScopedUiLanguage english_{i18n::UiLanguage::En};
};

TEST_F(LauncherModelTest, WorldsHoverAndSelection) {
  QSignalSpy selected(&model_, &LauncherModel::worldSelected);
  model_.update([](LauncherState& state) {
    state.worlds = {{"w1", "EU-1", core::patch::Availability::Online, std::nullopt},
                    {"w2", "NA-1", core::patch::Availability::Offline, std::nullopt}};
  });
  ASSERT_EQ(model_.worlds()->count(), 2);
  // data() takes role numbers, so the tests find them by name through this table.
  auto roles = model_.worlds()->roleNames();
  EXPECT_TRUE(roles.values().contains("worldId"));

  model_.hoverWorld("w2");
  EXPECT_EQ(model_.hovered_world(), "w2");
  QModelIndex second = model_.worlds()->index(1);
  EXPECT_EQ(model_.worlds()->data(second, roles.key("face")).toString(), "ui/server-card-hover.png");

  model_.selectWorld("w1");
  EXPECT_EQ(selected.count(), 1);

  // While a save runs the hover look goes and clicks are ignored.
  model_.update([](LauncherState& state) { state.save_in_flight = true; });
  // The update itself clears the hover, as recompute() drops it while a save runs.
  EXPECT_EQ(model_.hovered_world(), "");
  model_.hoverWorld("w1");
  EXPECT_EQ(model_.hovered_world(), "");
  model_.selectWorld("w2");
  EXPECT_EQ(selected.count(), 1);
}

TEST_F(LauncherModelTest, OnlyHttpsLinksReachTheBrowser) {
  QSignalSpy opened(&model_, &LauncherModel::openLinkRequested);
  model_.openLink("https://tavrin.test/news/1");
  model_.openLink("file:///etc/passwd");
  model_.openLink("javascript:alert(1)");
  // The https scheme alone is not enough: an address carrying a user name and password is dropped
  // too.
  model_.openLink("https://user:pw@tavrin.test/");
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened[0][0].toString(), "https://tavrin.test/news/1");
}

TEST_F(LauncherModelTest, CopyMenuOnlyOnceAfterARightPressOnTheEmail) {
  model_.emailLinePressed(true);
  QVariantList copy = model_.contextMenuRows();
  ASSERT_EQ(copy.size(), 1);
  EXPECT_EQ(copy[0].toMap()["id"].toString(), "copy-user-id");
  // The first call used up the flag, so the second returns the full menu.
  QVariantList full = model_.contextMenuRows();
  EXPECT_GT(full.size(), 5);
  EXPECT_EQ(full[0].toMap()["kind"].toString(), "game");

  model_.emailLinePressed(true);
  model_.emailLinePressed(false);  // another button clears it
  EXPECT_GT(model_.contextMenuRows().size(), 1);
}

TEST_F(LauncherModelTest, ListModelsKeepTheirRowsAcrossUnrelatedUpdates) {
  model_.update([](LauncherState& state) {
    state.worlds = {{"w1", "EU-1", core::patch::Availability::Online, std::nullopt}};
  });
  // Watched only from here, because going from no worlds to one changes the row count and does
  // reset the model.
  QSignalSpy reset(model_.worlds(), &QAbstractItemModel::modelReset);
  model_.update([](LauncherState& state) { state.feeds_busy = true; });
  EXPECT_EQ(reset.count(), 0);
}

TEST_F(LauncherModelTest, NewsPicturesByAddressGoThroughTheImageService) {
  model_.update([](LauncherState& state) {
    state.news = {{"Web", "", "", "https://tavrin.test/n/1", "https://cdn.tavrin.test/a.png"},
                  {"Embedded", "", "", "https://tavrin.test/n/2", "qrc:/images/servers/eu-1.png"},
                  {"None", "", "", "https://tavrin.test/n/3", std::nullopt}};
  });
  // The first article is the featured one; the others are rows.
  EXPECT_EQ(model_.news_panel()["featured"].toMap()["picture"].toString(),
            "image://web/https://cdn.tavrin.test/a.png");
  // Three articles less the featured one leave two rows: row 0 is "Embedded" and row 1 is "None",
  // whose missing picture reads as an empty string.
  RowsModel& rows = *model_.articles();
  const int picture = rows.roleNames().key("picture");
  ASSERT_EQ(rows.rowCount({}), 2);
  EXPECT_EQ(rows.data(rows.index(0, 0), picture).toString(), "qrc:/images/servers/eu-1.png");
  EXPECT_EQ(rows.data(rows.index(1, 0), picture).toString(), "");
}

}  // namespace
}  // namespace tavrin::launcher::ui
