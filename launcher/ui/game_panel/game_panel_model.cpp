/*
 * Turns the state of a GamePanel into strings, flags and lists that QML can bind to, and passes
 * clicks from QML and calls from the home screen on to the panel. A change in the panel reaches
 * refresh() through the listener set in the constructor; refresh() takes one snapshot, recomputes
 * the cached values and then emits `changed`. Between user actions two timers drive the panel, one
 * for automatic update checks and one for draining broker events. Blocking work goes to thread
 * pools and comes back as queued calls.
 */
#include "launcher/ui/game_panel/game_panel_model.h"

#include <QCoreApplication>
#include <QVariantMap>

#include "launcher/ui/kit/background.h"

namespace tavrin::launcher::ui {

namespace {

using i18n::resolve_localized_text;

// Blocking work on the launcher's bounded pools (runs on the one of long
// runs); calls back through the application's event queue.
class PoolExecutor final : public PanelExecutor {
 public:
  void background(std::function<void()> work) override { background_pool().start(std::move(work)); }
  void run(std::function<void()> work) override { long_run_pool().start(std::move(work)); }
  void post(std::function<void()> call) override {
    // A queued call runs later, from the event loop of the application object's thread. That holds
    // even when post() is called on that same thread, so a callback never runs inside its poster's
    // stack.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
  }
};

QString text(const i18n::LocalizedText& localized) {
  return QString::fromStdString(resolve_localized_text(localized));
}

QString text_id(std::string_view id) { return text(i18n::LocalizedText(id)); }

QString image_url(std::string_view path) {
  // The view need not end in a zero byte, so its size is passed along.
  return QStringLiteral("qrc:/images/") + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

QVariantMap button_map(const char* id, const FooterButton& button) {
  return {{"id", QString::fromLatin1(id)},
          {"visible", button.visible},
          {"enabled", button.enabled},
          {"icon", image_url(button.icon)},
          {"caption", text(button.caption)}};
}

constexpr auto broker_poll_interval = std::chrono::milliseconds(250);

}  // namespace

GamePanelModel::GamePanelModel(QObject* parent) : GamePanelModel(GamePanelOptions{}, parent) {}

GamePanelModel::GamePanelModel(GamePanelOptions options, QObject* parent) : QObject(parent) {
  if (!options.executor) options.executor = std::make_shared<PoolExecutor>();
  panel_ = std::make_unique<GamePanel>(std::move(options));
  // Set before start(), so changes reported during start-up already reach refresh(), which needs
  // panel_ to be assigned. `on_panel_event` is looked up at each event because its owner can
  // assign it only after this constructor returns; until then events are dropped.
  panel_->set_listeners([this] { refresh(); },
                        [this](const GamePanelEvent& event) {
                          if (on_panel_event) on_panel_event(event);
                        });

  auto_update_timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(auto_update_interval));
  connect(&auto_update_timer_, &QTimer::timeout, this, [this] { panel_->auto_update_check(); });
  auto_update_timer_.start();
  broker_timer_.setInterval(broker_poll_interval);
  connect(&broker_timer_, &QTimer::timeout, this, [this] { panel_->drain_broker_events(); });
  broker_timer_.start();

  panel_->start();
  refresh();
}

GamePanelModel::~GamePanelModel() = default;

void GamePanelModel::refresh() {
  const PanelSnapshot snapshot = panel_->snapshot();
  const GameStatus status = game_status(snapshot);
  title_ = text(footer_title(status));
  status_icon_ = image_url(footer_status_icon(status));
  percent_text_ = QString::number(progress_percent(panel_->progress_fraction())) + QLatin1Char('%');
  retarget_progress(progress_, panel_->progress_fraction());
  status_line_ = text(panel_->status_line());

  const FooterButtons buttons = ui::footer_buttons(snapshot);
  footer_buttons_ = {button_map("instances", buttons.instances),
                     button_map("download", buttons.download),
                     button_map("pause", buttons.pause),
                     button_map("repair", buttons.repair),
                     button_map("try-graphics", buttons.try_graphics),
                     button_map("graphics", buttons.graphics),
                     button_map("report-bug", buttons.report_bug)};
  instance_rows_.clear();
  for (const auto& row : ui::instance_rows(snapshot)) {
    instance_rows_.push_back(
        QVariantMap{{"title", QString::fromStdString(row.title)}, {"state", text(row.state)}});
  }
  start_another_enabled_ = ui::start_another_enabled(snapshot);
  start_another_caption_ = text_id("footer-start-another");

  const MainButtonState main = main_button(snapshot);
  // A button that becomes disabled forgets the pointer, so once enabled again it shows the normal
  // skin until QML next reports a hover or press.
  if (!main.enabled) hovered_ = pressed_ = false;
  main_label_ = text_id(main.label);
  main_enabled_ = main.enabled;
  main_accessible_name_ = text_id(main_button_accessible_name(main));
  main_skin_ = image_url(main_button_skin(main.enabled, hovered_, pressed_));
  const std::optional<core::patch::InstallStage> stage = run_stage(snapshot);
  // Going from no stage to Checking is not an end; Downloading to Installing is, and so is
  // Installing to none. The new stage is stored before the signals go out, so a slot that leads
  // back into refresh() does not see the same end twice.
  const bool stage_ended = run_stage_ && stage != run_stage_;
  run_stage_ = stage;
  emit changed();
  if (stage_ended) emit runStageEnded();
}

void GamePanelModel::pressMainButton() { panel_->press_main_button(); }

void GamePanelModel::clickMainButton() { panel_->click_main_button(); }

// The ids are those refresh() gives to button_map(). "instances" has no branch here, so it does
// nothing, like an unknown id.
void GamePanelModel::clickFooterButton(const QString& id) {
  if (id == QLatin1String("download")) {
    panel_->click_download();
  } else if (id == QLatin1String("pause")) {
    panel_->click_pause();
  } else if (id == QLatin1String("repair")) {
    panel_->click_repair();
  } else if (id == QLatin1String("try-graphics")) {
    panel_->click_try_graphics();
  } else if (id == QLatin1String("graphics")) {
    panel_->click_graphics();
  } else if (id == QLatin1String("report-bug")) {
    panel_->click_report_bug();
  }
}

void GamePanelModel::startAnotherInstance() { panel_->start_another_instance(); }

// Uses the enabled flag of the last refresh. A press counts only while the pointer is over the
// button: hovered false with pressed true stores false for both and shows the normal skin.
void GamePanelModel::setMainButtonPointer(bool hovered, bool pressed) {
  if (!main_enabled_) hovered = pressed = false;
  if (hovered == hovered_ && pressed == pressed_) return;
  hovered_ = hovered;
  pressed_ = pressed && hovered;
  refresh();
}

void GamePanelModel::checkForGameUpdates() { panel_->check_for_game_updates(); }

void GamePanelModel::repairGame() { panel_->repair_game(); }

void GamePanelModel::sync_session_context(SessionPush push) { panel_->sync_session_context(std::move(push)); }

void GamePanelModel::set_launcher_update_applying(bool applying) {
  panel_->set_launcher_update_applying(applying);
}

void GamePanelModel::use_graphics_api(core::GraphicsApi api) { panel_->use_graphics_api(api); }

void GamePanelModel::shut_down_game_sessions(std::function<void()> done) {
  panel_->shut_down_game_sessions(std::move(done));
}

}  // namespace tavrin::launcher::ui
