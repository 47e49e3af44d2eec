/*
 * Checks which report service is chosen for a setting, and how the screenshot picker's real dialog
 * behaves. The service cases need no window. The two dialog tests set up the environment or the
 * interface language first, then go through look_at_picker, which opens a dialog, reads something
 * from it, cancels it and waits for the picker's answer. Each test uses one picker for several
 * dialogs, so a folder or language remembered from the first would fail.
 */
#include "launcher/app/bug_report_start.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "launcher/app/qt_texts.h"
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

// Opens the picker and gives what its dialog shows (`look` at the dialog),
// then dismisses the dialog; an empty T when no dialog opened.
template <typename Look>
auto look_at_picker(FileDialogPicker& picker, Look look) {
  // Set by reference from the callback, so the wait for it below also keeps this frame alive while
  // the answer is on its way.
  bool answered = false;
  picker.pick_files("Attach", [&](ui::PickerAnswer answer) {
    answered = true;
    EXPECT_TRUE(std::holds_alternative<ui::PickerDismissed>(answer));
  });
  QFileDialog* dialog = nullptr;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The dialog may open only after pick_files returned, so each poll lets background work
        // finish before it looks again.
        ui::wait_for_background_work();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* found = qobject_cast<QFileDialog*>(widget);
          // The picker hands out no dialog, so it is searched for among the top-level widgets; the
          // visibility check passes over an earlier one that was dismissed but not yet deleted.
          if (found != nullptr && found->isVisible()) dialog = found;
        }
        return dialog != nullptr;
      },
      5000));
  // decltype does not evaluate its operand, so the null dialog is not dereferenced here.
  if (dialog == nullptr) return decltype(look(*dialog))();
  auto seen = look(*dialog);
  // Rejecting is what Cancel does, hence the PickerDismissed expected in the callback.
  dialog->reject();
  EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
  return seen;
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
  // Qt reads the user's folder names from the config folder. An empty one keeps the tester's own
  // settings out, so the pictures folder is the default "Pictures" under HOME.
  const tavrin::testing::ScopedEnv config("XDG_CONFIG_HOME", (player / "config").string());
  FileDialogPicker picker;
  const auto opened_in = [&] {
    return look_at_picker(
        picker, [](QFileDialog& dialog) { return dialog.directory().absolutePath().toStdString(); });
  };
  EXPECT_EQ(opened_in(), player.string()) << "no pictures folder: the home folder";
  // Made after the first dialog and looked for with the same picker, so the folder has to be found
  // anew at each opening.
  std::filesystem::create_directories(player / "Pictures");
  EXPECT_EQ(opened_in(), (player / "Pictures").string());
}

// The dialog's own texts (its labels and buttons, which Qt draws) follow
// the interface language from the next dialog on, and go back to English.
TEST(FileDialogPicker, SpeaksTheInterfaceLanguage) {
  ui::testing::ensure_gui_application();
  for (const auto language : {i18n::UiLanguage::Es, i18n::UiLanguage::Fr}) {
    if (!std::filesystem::exists(qt_catalogue_file(language)))
      GTEST_SKIP() << "Qt's translations are not installed (scripts/deps.sh installs them)";
  }
  FileDialogPicker picker;
  const auto labels = [&](i18n::UiLanguage language) {
    // Set before the dialog opens, since a change counts from the next dialog on.
    i18n::set_current_ui_language(language);
    return look_at_picker(picker, [](QFileDialog& dialog) {
      QStringList texts;
      // These are object names inside Qt's own widget dialog; a native system dialog has no such
      // children.
      for (const char* label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        texts << dialog.findChild<QLabel*>(label)->text();
      for (QPushButton* button : dialog.findChildren<QPushButton*>()) texts << button->text();
      return texts;
    });
  };
  const QStringList english = labels(i18n::UiLanguage::En);
  EXPECT_TRUE(english.contains("Look in:") && english.contains("Cancel"))
      << english.join(" | ").toStdString();
  const QStringList spanish = labels(i18n::UiLanguage::Es);
  EXPECT_TRUE(spanish.contains("Ver en:") && spanish.contains("Cancelar"))
      << spanish.join(" | ").toStdString();
  EXPECT_TRUE(spanish.contains("Attach")) << "the launcher's own label stays";
  const QStringList french = labels(i18n::UiLanguage::Fr);
  EXPECT_TRUE(french.contains("Voir dans :") && french.contains("Annuler"))
      << french.join(" | ").toStdString();
  // The whole list is compared, so a single text left in French fails. This call also leaves the
  // interface language at English.
  EXPECT_EQ(labels(i18n::UiLanguage::En), english);
}

}  // namespace
}  // namespace tavrin::launcher::app
