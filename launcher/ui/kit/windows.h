// Secondary windows (device sign-in, patch notes, bug report, settings): their
// fixed sizes and titles, the opener that creates one from a QML file of the
// module whose root is a DialogWindow, and the texts of every window's frame.
//
// An opened window belongs to the main window: it is transient for it (the
// window manager keeps it above the main window) and opens centred on the
// main window's screen (the primary screen while there is no main window) at
// its size, never larger than the screen's available area, with its minimum,
// its title in the current language, shown and focused. It shows the
// launcher's background colour from its first moment (window_native.h). It
// asks the window manager for no decorations: its frame (DialogWindow.qml)
// draws the border and the header, and closes the window on Escape. The
// opener leaves nothing behind when it fails: the caller keeps no handle and
// shows the reason.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <expected>
#include <string_view>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace tavrin::launcher::ui {

struct WindowSpec {
  std::string_view title_id;  // Fluent id of the title
  int width;
  int height;
  int minimum_width;
  int minimum_height;
};

inline constexpr WindowSpec device_window_spec{"device-window-title", 460, 620, 420, 560};
inline constexpr WindowSpec notes_window_spec{"notes-window-title", 680, 560, 420, 320};
inline constexpr WindowSpec report_window_spec{"report-window-title", 520, 660, 460, 600};
inline constexpr WindowSpec settings_window_spec{"settings-window-title", 540, 860, 480, 520};

// The main window that secondary windows belong to, set by the program
// whenever it opens one; the secondary windows open meanwhile follow it.
void set_main_window(QWindow* window);

// Creates the window of `file` (e.g. "settings/SettingsWindow.qml") with the initial
// properties and gives it the size, minimum size and title of `spec`. The
// window belongs to the caller (deleteLater when done); the error is the
// window system's or QML's reason.
std::expected<QQuickWindow*, QString> open_secondary_window(QQmlEngine& engine, const QString& file,
                                                            const QVariantMap& properties,
                                                            const WindowSpec& spec);

// Brings an open window back in front of the player, as asking for it again
// should: a minimised one is shown normal again (a window system need not
// restore a window that is only shown or asked to be active), and it is
// raised and activated.
void bring_to_front(QWindow& window);

// The texts of the windows' frames in the current language: the four
// secondary windows' titles and the header buttons' names, by Fluent id.
class WindowTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // A QVariant, so QML may index it by ids with dashes.
  Q_PROPERTY(QVariant texts READ texts NOTIFY changed)

 public:
  explicit WindowTexts(QObject* parent = nullptr);
  ~WindowTexts() override;

  QVariant texts() const;
  // After the UI language changed: every frame of every engine follows.
  static void retranslate_all();

 signals:
  void changed();
};

}  // namespace tavrin::launcher::ui
