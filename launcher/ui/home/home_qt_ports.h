// The home screen behaviour's ports as the program wires them on Qt: the
// bounded background pool, the desktop's opener and the clipboard,
// and the device sign-in and patch-notes windows of the Tavrin.Ui module.
// Everything here is used on the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <string>

#include "launcher/ui/home/home_ports.h"
#include "launcher/ui/kit/windows.h"

class QQmlEngine;
class QQuickWindow;

namespace tavrin::launcher::ui {

class DeviceLoginModel;

// run_in_background and a single-shot timer, both owned by `owner`: once it
// is gone, no completion runs.
class PoolTaskRunner final : public TaskRunner {
 public:
  explicit PoolTaskRunner(QObject* owner) : owner_(owner) {}
  void run(std::function<Completion()> work) override;
  void after(std::chrono::milliseconds delay, Completion done) override;

 private:
  QObject* owner_;
};

// The desktop's opener (through the platform's process start, so it
// inherits nothing of ours) and the application's clipboard.
class SystemDesktop final : public DesktopServices {
 public:
  void open_url(const std::string& url) override;
  void open_folder(const std::filesystem::path& folder) override;
  void copy_to_clipboard(const std::string& text) override;
};

// The secondary windows this room owns (device sign-in, patch notes); the
// settings and report windows belong to other screens and are reached
// through the hooks, which the program sets.
class QmlHomeWindows final : public QObject, public HomeWindows {
  Q_OBJECT

 public:
  QmlHomeWindows(QQmlEngine& engine, DesktopServices& desktop, QObject* parent = nullptr);
  ~QmlHomeWindows() override;

  // Called once the device window has gone, however it was closed.
  std::function<void()> on_device_window_released;
  std::function<bool()> activate_settings;
  std::function<std::expected<void, std::string>()> open_settings;
  std::function<void()> reset_settings;
  std::function<void()> scroll_settings;
  std::function<void()> show_report;
  std::function<void()> retranslate_others;

  std::expected<void, std::string> open_device_window(const core::auth::DeviceSignIn& sign_in) override;
  void close_device_window() override;
  void open_notes_window(NotesContent content) override;
  bool activate_settings_window() override { return activate_settings && activate_settings(); }
  std::expected<void, std::string> open_settings_window() override;
  void reset_settings_scroll() override {
    if (reset_settings) reset_settings();
  }
  void scroll_settings_to_graphics() override {
    if (scroll_settings) scroll_settings();
  }
  void show_report_window() override {
    if (show_report) show_report();
  }
  void retranslate_all() override;

  QQuickWindow* device_window() const { return device_window_; }

 private:
  // A window of the module with its model, shown; the error's text on failure.
  std::expected<QQuickWindow*, std::string> open_window(const char* file, QObject* model,
                                                        const WindowSpec& spec);
  void device_window_gone();

  QQmlEngine& engine_;
  DesktopServices& desktop_;
  QPointer<QQuickWindow> device_window_;
  QPointer<DeviceLoginModel> device_model_;
  std::vector<QPointer<QObject>> notes_models_;
};

}  // namespace tavrin::launcher::ui
