#include "launcher/app/bug_report_start.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QTest>
#include <filesystem>

#include "launcher/ui/kit/background.h"
#include "launcher/ui/testing/view_harness.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::app {
namespace {

TEST(ChooseReportService, TakesOnlyAnHttpsServiceRoot) {
  const std::string builtin(builtin_report_service);
  const struct {
    std::optional<std::string_view> value;
    std::string base;
    bool warned;
  } cases[] = {
      {std::nullopt, builtin, false},
      {"", builtin, false},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443", false},
      {"https://reports.example/", "https://reports.example", false},
      {"http://reports.example", builtin, true},
      {"https://user:pw@reports.example", builtin, true},
      {"https://reports.example/v1", builtin, true},
      {"https://reports.example/?a=1", builtin, true},
      {"not an address", builtin, true},
  };
  for (const auto& c : cases) {
    const ReportServiceChoice choice = choose_report_service(c.value);
    EXPECT_EQ(choice.base, c.base) << c.value.value_or("(unset)");
    EXPECT_EQ(choice.warning.has_value(), c.warned) << c.value.value_or("(unset)");
  }
}

// The report window's screenshot picker (the one the program hands the
// report window) opens in the player's pictures folder, or the home folder
// when there is none; never in the launcher's working folder.
TEST(FileDialogPicker, OpensInThePlayersPicturesElseHome) {
  ui::testing::ensure_gui_application();
  tavrin::testing::TempDir folder;
  const std::filesystem::path player = folder / "player";
  std::filesystem::create_directories(player / "config");
  const tavrin::testing::ScopedEnv home("HOME", player.string());
  const tavrin::testing::ScopedEnv config("XDG_CONFIG_HOME", (player / "config").string());
  FileDialogPicker picker;
  const auto opened_in = [&] {
    bool answered = false;
    picker.pick_files("Add", [&](ui::PickerAnswer answer) {
      answered = true;
      EXPECT_TRUE(std::holds_alternative<ui::PickerDismissed>(answer));
    });
    QFileDialog* dialog = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          ui::wait_for_background_work();
          for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* found = qobject_cast<QFileDialog*>(widget);
            if (found != nullptr && found->isVisible()) dialog = found;
          }
          return dialog != nullptr;
        },
        5000));
    if (dialog == nullptr) return std::string();
    const std::string shown = dialog->directory().absolutePath().toStdString();
    dialog->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    return shown;
  };
  EXPECT_EQ(opened_in(), player.string()) << "no pictures folder: the home folder";
  std::filesystem::create_directories(player / "Pictures");
  EXPECT_EQ(opened_in(), (player / "Pictures").string());
}

}  // namespace
}  // namespace tavrin::launcher::app
