// The settings window's model. The window holds no settings of its own: the
// home screen pushes the preferences as the player last asked for them, the
// graphics cards' listing state and the launcher-update state with
// set_state(), and every control hands its change to the home screen's
// handler of that control, which saves it (one save at a time; a change made
// while one runs waits for it and is never dropped). A failed save brings
// the saved values back.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include "launcher/ui/settings/settings_view.h"

namespace tavrin::launcher::ui {

struct SettingsState {
  core::Preferences preferences;
  AdapterListState adapters;
  LauncherUpdateInput launcher_update;
  core::Language detected_language = core::Language::En;
  std::string launcher_version;  // "2026.11.11-1+cbd5ab69"
};

// What the window's controls and buttons ask of the home screen.
struct SettingsActions {
  std::function<void(core::Language)> choose_language;
  std::function<void(int option)> choose_scene;  // 0 dusk, any other moonlit
  std::function<void(bool)> set_show_character;
  std::function<void(core::GraphicsApi)> choose_graphics_api;
  std::function<void(bool)> set_auto_update;
  std::function<void(bool)> set_parallel_downloads;
  std::function<void(bool)> set_restart_after_update;
  std::function<void()> check_launcher_update;
  std::function<void()> download_launcher_update;
  std::function<void()> apply_launcher_update;
  std::function<void()> open_logs;
  std::function<void()> close;
};

class SettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home screen creates the SettingsModel")

  Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
  Q_PROPERTY(QString languageLabel READ language_label NOTIFY changed)
  Q_PROPERTY(QVariantList languageOptions READ language_options NOTIFY changed)
  Q_PROPERTY(int sceneIndex READ scene_index NOTIFY changed)
  Q_PROPERTY(bool showCharacter READ show_character NOTIFY changed)
  Q_PROPERTY(QString graphicsApiLabel READ graphics_api_label NOTIFY changed)
  Q_PROPERTY(QVariantList graphicsApiOptions READ graphics_api_options NOTIFY changed)
  Q_PROPERTY(QStringList graphicsOptionLines READ graphics_option_lines NOTIFY changed)
  Q_PROPERTY(QString unsupportedLine READ unsupported_line NOTIFY changed)
  Q_PROPERTY(QString cardsNote READ cards_note NOTIFY changed)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  Q_PROPERTY(bool autoUpdate READ auto_update NOTIFY changed)
  Q_PROPERTY(bool parallelDownloads READ parallel_downloads NOTIFY changed)
  Q_PROPERTY(bool restartAfterUpdate READ restart_after_update NOTIFY changed)
  Q_PROPERTY(QString updateStatus READ update_status NOTIFY changed)
  Q_PROPERTY(QString updateButton READ update_button NOTIFY changed)
  Q_PROPERTY(QString updateButtonCaption READ update_button_caption NOTIFY changed)
  Q_PROPERTY(bool updateButtonEnabled READ update_button_enabled NOTIFY changed)
  Q_PROPERTY(QString versionLine READ version_line NOTIFY changed)

 public:
  explicit SettingsModel(SettingsActions actions = {}, QObject* parent = nullptr);

  void set_state(SettingsState state);
  const SettingsState& state() const { return state_; }
  // Texts again in the current UI language.
  void refresh();
  // Asks the window to bring the GRAPHICS section to the top.
  void scroll_to_graphics() { Q_EMIT scrollToGraphics(); }
  // Asks the window to show its first section.
  void scroll_to_top() { Q_EMIT scrollToTop(); }

  QVariantMap texts() const { return texts_; }
  QString language_label() const { return language_label_; }
  QVariantList language_options() const { return language_options_; }
  int scene_index() const { return state_.preferences.scene == core::Scene::Moonlit ? 1 : 0; }
  bool show_character() const { return state_.preferences.show_character; }
  QString graphics_api_label() const { return graphics_api_label_; }
  QVariantList graphics_api_options() const { return graphics_api_options_; }
  QStringList graphics_option_lines() const { return graphics_option_lines_; }
  QString unsupported_line() const { return unsupported_line_; }
  QString cards_note() const { return cards_note_; }
  QVariantList cards() const { return cards_; }
  bool auto_update() const { return state_.preferences.auto_update; }
  bool parallel_downloads() const { return state_.preferences.parallel_downloads; }
  bool restart_after_update() const { return state_.preferences.restart_after_update; }
  QString update_status() const { return update_status_; }
  QString update_button() const { return update_button_; }
  QString update_button_caption() const { return update_button_caption_; }
  bool update_button_enabled() const { return update_button_enabled_; }
  QString version_line() const { return version_line_; }

  Q_INVOKABLE void chooseLanguage(int index);
  Q_INVOKABLE void chooseScene(int index);
  Q_INVOKABLE void setShowCharacter(bool on);
  Q_INVOKABLE void chooseGraphicsApi(int index);
  Q_INVOKABLE void setAutoUpdate(bool on);
  Q_INVOKABLE void setParallelDownloads(bool on);
  Q_INVOKABLE void setRestartAfterUpdate(bool on);
  Q_INVOKABLE void clickUpdateButton();
  Q_INVOKABLE void openLogs();
  Q_INVOKABLE void close();

 signals:
  void changed();
  void scrollToGraphics();
  void scrollToTop();

 private:
  SettingsActions actions_;
  SettingsState state_;
  QVariantMap texts_;
  QString language_label_;
  QVariantList language_options_;
  QString graphics_api_label_;
  QVariantList graphics_api_options_;
  QStringList graphics_option_lines_;
  QString unsupported_line_;
  QString cards_note_;
  QVariantList cards_;
  QString update_status_;
  QString update_button_;
  QString update_button_caption_;
  bool update_button_enabled_ = false;
  QString version_line_;
};

}  // namespace tavrin::launcher::ui
