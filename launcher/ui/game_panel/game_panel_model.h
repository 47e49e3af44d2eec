// The game panel's model: the footer's install, update, repair and play
// state for QML, over the GamePanel that holds the state and runs.
//
// The program creates one for the whole run and hands it to Main.qml as the
// required property `gamePanelModel`. QML cannot create one. Every property
// is recomputed from a snapshot of the panel by the pure functions of
// game_panel_view.h after each change, and announced by `changed`.
//
// The home screen talks to it in C++: sync_session_context() after every
// account, world, token or preferences change, set_launcher_update_applying()
// around the launcher's own update, use_graphics_api() when the player took
// the graphics offer, shut_down_game_sessions() on quit; it hears the panel's
// events through on_panel_event.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "launcher/ui/game_panel/game_panel.h"

namespace tavrin::launcher::ui {

class GamePanelModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The launcher creates its one GamePanelModel")

  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString statusIcon READ status_icon NOTIFY changed)
  Q_PROPERTY(QString percentText READ percent_text NOTIFY changed)
  Q_PROPERTY(double progressTarget READ progress_target NOTIFY changed)
  // Raised with each new target (a number for QML, exact far beyond any run).
  Q_PROPERTY(double progressGeneration READ progress_generation NOTIFY changed)
  Q_PROPERTY(QString statusLine READ status_line NOTIFY changed)
  Q_PROPERTY(QVariantList footerButtons READ footer_buttons NOTIFY changed)
  Q_PROPERTY(QVariantList instanceRows READ instance_rows NOTIFY changed)
  Q_PROPERTY(bool startAnotherEnabled READ start_another_enabled NOTIFY changed)
  Q_PROPERTY(QString startAnotherCaption READ start_another_caption NOTIFY changed)
  Q_PROPERTY(QString mainLabel READ main_label NOTIFY changed)
  Q_PROPERTY(bool mainEnabled READ main_enabled NOTIFY changed)
  Q_PROPERTY(QString mainAccessibleName READ main_accessible_name NOTIFY changed)
  Q_PROPERTY(QString mainSkin READ main_skin NOTIFY changed)

 public:
  // A panel without a game release feed.
  explicit GamePanelModel(QObject* parent = nullptr);
  // `options.executor` is filled in here when empty.
  GamePanelModel(GamePanelOptions options, QObject* parent);
  ~GamePanelModel() override;

  GamePanel& panel() { return *panel_; }

  QString title() const { return title_; }
  QString status_icon() const { return status_icon_; }
  QString percent_text() const { return percent_text_; }
  double progress_target() const { return progress_.target; }
  double progress_generation() const { return static_cast<double>(progress_.generation); }
  QString status_line() const { return status_line_; }
  QVariantList footer_buttons() const { return footer_buttons_; }
  QVariantList instance_rows() const { return instance_rows_; }
  bool start_another_enabled() const { return start_another_enabled_; }
  QString start_another_caption() const { return start_another_caption_; }
  QString main_label() const { return main_label_; }
  bool main_enabled() const { return main_enabled_; }
  QString main_accessible_name() const { return main_accessible_name_; }
  QString main_skin() const { return main_skin_; }

  Q_INVOKABLE void pressMainButton();
  Q_INVOKABLE void clickMainButton();
  Q_INVOKABLE void clickFooterButton(const QString& id);
  Q_INVOKABLE void startAnotherInstance();
  Q_INVOKABLE void setMainButtonPointer(bool hovered, bool pressed);
  Q_INVOKABLE void checkForGameUpdates();
  Q_INVOKABLE void repairGame();

  // From the home screen (see above).
  void sync_session_context(SessionPush push);
  void set_launcher_update_applying(bool applying);
  void use_graphics_api(core::GraphicsApi api);
  void shut_down_game_sessions(std::function<void()> done);
  // Re-translates the texts after a change of the UI language.
  void refresh();

 signals:
  void changed();
  // A stage of a run ended (the next one began, or the run is over); after
  // the `changed` that shows it.
  void runStageEnded();

 private:
  std::unique_ptr<GamePanel> panel_;
  QTimer auto_update_timer_;
  QTimer broker_timer_;
  bool hovered_ = false;
  bool pressed_ = false;
  std::optional<core::patch::InstallStage> run_stage_;
  ProgressAnimation progress_;

  QString title_;
  QString status_icon_;
  QString percent_text_;
  QString status_line_;
  QVariantList footer_buttons_;
  QVariantList instance_rows_;
  bool start_another_enabled_ = false;
  QString start_another_caption_;
  QString main_label_;
  bool main_enabled_ = false;
  QString main_accessible_name_;
  QString main_skin_;

 public:
  // The panel's events, for the home screen.
  std::function<void(const GamePanelEvent&)> on_panel_event;
};

}  // namespace tavrin::launcher::ui
