/*
 * Implements the home screen's ports on Qt: background work and timers tied to an owner object,
 * the desktop's opener and clipboard, and the device sign-in and notes windows. A window takes
 * ownership of its model once it has opened; until then the opening method must delete it. Closing
 * the device window, by the player or by the program, leads to device_window_gone(), which reports
 * the release once. QPointers hold the windows and models that can vanish on their own.
 */
#include "launcher/ui/home/home_qt_ports.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include "launcher/services/log.h"
#include "launcher/ui/home/device_login_model.h"
#include "launcher/ui/home/notes_window_model.h"
#include "launcher/ui/kit/background.h"
#include "launcher/ui/kit/windows.h"
#include "platform/desktop_open.h"
#include "platform/utf8.h"

namespace tavrin::launcher::ui {

void PoolTaskRunner::run(std::function<Completion()> work) {
  run_in_background(owner_, std::move(work), [](Completion done) {
    // The work may return an empty completion, and calling an empty std::function would throw.
    if (done) done();
  });
}

void PoolTaskRunner::after(std::chrono::milliseconds delay, Completion done) {
  // With owner_ as context, Qt runs the completion in its thread and drops it if owner_ is
  // destroyed first.
  QTimer::singleShot(delay, owner_, std::move(done));
}

namespace {

// `what` names the target in the log: an address may carry a sign-in's state.
void hand_to_desktop(const std::string& target, std::string_view what) {
  if (auto opened = platform::open_with_desktop(target); !opened) {
    core::log_event(core::Level::Warn, services::log_target, "Could not hand {} to the desktop: {}", what,
                    opened.error().text());
  }
}

}  // namespace

void SystemDesktop::open_url(const std::string& url) { hand_to_desktop(url, "an address"); }

void SystemDesktop::open_folder(const std::filesystem::path& folder) {
  // UTF-8, as the desktop takes it: path::string() on Windows is in the
  // ANSI code page, which a non-ASCII user folder does not survive.
  hand_to_desktop(platform::path_to_utf8(folder), "a folder");
}

void SystemDesktop::copy_to_clipboard(const std::string& text) {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
}

QmlHomeWindows::QmlHomeWindows(QQmlEngine& engine, DesktopServices& desktop, QObject* parent)
    : QObject(parent), engine_(engine), desktop_(desktop) {}

QmlHomeWindows::~QmlHomeWindows() {
  if (device_window_) {
    // Cut the signals first: hiding the window while it is deleted would otherwise call
    // device_window_gone() on an object being destroyed.
    device_window_->disconnect(this);
    delete device_window_;
  }
}

std::expected<QQuickWindow*, std::string> QmlHomeWindows::open_window(const char* file, QObject* model,
                                                                      const WindowSpec& spec) {
  auto window = open_secondary_window(engine_, QString::fromLatin1(file),
                                      {{"model", QVariant::fromValue(model)}}, spec);
  if (!window) return std::unexpected(window.error().toStdString());
  model->setParent(*window);  // the model lives as long as its window
  return *window;
}

std::expected<void, std::string> QmlHomeWindows::open_device_window(const core::auth::DeviceSignIn& sign_in) {
  auto* model = new DeviceLoginModel(sign_in.user_code(), sign_in.authorization.verification_uri,
                                     sign_in.complete_text());
  auto window = open_window("home/DeviceLoginWindow.qml", model, device_window_spec);
  if (!window) {
    // open_window parents the model only on success, so after a failure it still belongs to this
    // method.
    delete model;
    return std::unexpected(window.error());
  }
  device_window_ = *window;
  device_model_ = model;
  connect(model, &DeviceLoginModel::closeRequested, *window, &QWindow::close);
  // Hidden by its Cancel, its title-bar control, Escape or close_device_window:
  // every way out cancels the flow.
  connect(*window, &QWindow::visibleChanged, this, [this](bool visible) {
    if (!visible) device_window_gone();
  });
  return {};
}

void QmlHomeWindows::device_window_gone() {
  if (!device_window_) return;
  QQuickWindow* window = device_window_;
  // Cleared before anything else, so a second call returns at the check above and the callback
  // sees no open window.
  device_window_ = nullptr;
  window->disconnect(this);
  // This may run inside the window's own visibleChanged signal, where deleting it at once would
  // destroy the sender in mid-emission.
  window->deleteLater();
  if (on_device_window_released) on_device_window_released();
}

void QmlHomeWindows::close_device_window() {
  if (!device_window_) return;  // the player closed it already
  device_window_->close();
  // close() normally gets here through visibleChanged, and this call then returns at once; it
  // matters when the window was already hidden and no signal comes.
  device_window_gone();
}

void QmlHomeWindows::open_notes_window(NotesContent content) {
  auto* model = new NotesWindowModel(content.markdown, desktop_);
  auto window = open_window("home/NotesWindow.qml", model, notes_window_spec);
  if (!window) {
    delete model;
    services::log_info("Could not open patch notes: {}", window.error());
    return;
  }
  connect(model, &NotesWindowModel::closeRequested, *window, &QWindow::close);
  connect(*window, &QWindow::visibleChanged, *window, [w = *window](bool visible) {
    if (!visible) w->deleteLater();
  });
  notes_models_.emplace_back(model);
}

std::expected<void, std::string> QmlHomeWindows::open_settings_window() {
  if (!open_settings) return std::unexpected(std::string("the settings window is not available"));
  return open_settings();
}

void QmlHomeWindows::retranslate_all() {
  WindowTexts::retranslate_all();
  if (device_model_) device_model_->retranslate();
  for (const auto& model : notes_models_) {
    // A notes model dies with its window and its QPointer turns null, which qobject_cast passes on
    // as null.
    if (auto* notes = qobject_cast<NotesWindowModel*>(model.data())) notes->retranslate();
  }
  if (retranslate_others) retranslate_others();
}

}  // namespace tavrin::launcher::ui
