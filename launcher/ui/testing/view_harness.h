// View tests: load one QML file of the Tavrin.Ui module offscreen with the
// models a test gives it, find items by objectName, drive them with QTest and
// grab what the software renderer drew.
//
//   ViewHarness view("Main.qml", {{"launcherModel", QVariant::fromValue(&launcher)}, ...});
//   ASSERT_TRUE(view.ok()) << view.errors();
//   view.resize(1920, 810);
//   QImage image = view.grab();
//   view.click("playButton");
//
// A file whose root is a Window is shown as it is; any other root item is put
// into a plain window of the given size. Layout facts are checked on the
// grabbed image (a colour at a point, a box's edges), never against a stored
// picture. Set TAVRIN_GRAB_DIR to keep the grabs (save_grab) for a look.
#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QQuickItem;
class QQuickWindow;

namespace tavrin::launcher::ui::testing {

// Creates the process's QApplication on the offscreen platform with the
// software renderer, the embedded fonts and the launcher's theme (once; it
// lives until the process ends).
void ensure_gui_application();

// The item named `object_name` in the window's visual tree (the rows of a
// Repeater included), or null.
QQuickItem* find_item(QQuickWindow* window, const QString& object_name);
// The popup (a menu, a tooltip) the window shows, or null.
QQuickItem* visible_popup(QQuickWindow* window);
// Sends `text` to the window's focused item, one typed character at a time.
void type_text(QQuickWindow* window, const QString& text);

class ViewHarness {
 public:
  ViewHarness(const QString& file, const QVariantMap& properties, QSize size = {1440, 810});
  ~ViewHarness();
  ViewHarness(const ViewHarness&) = delete;
  ViewHarness& operator=(const ViewHarness&) = delete;

  // False when the file did not load; errors() says why.
  bool ok() const { return window_ != nullptr; }
  QString errors() const { return errors_; }

  QQmlEngine& engine() { return *engine_; }
  QQuickWindow* window() const { return window_; }
  QObject* root() const { return root_; }

  // The item with this objectName anywhere under the window, or nullptr.
  QQuickItem* find(const QString& object_name) const;

  // Resizes the window and lets the bindings settle.
  void resize(int width, int height);
  // Clicks the centre of the named item; false when there is no such visible item.
  bool click(const QString& object_name, Qt::MouseButton button = Qt::LeftButton);
  // Presses and releases a key in the window.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Handles events until `done` holds (asynchronous picture loads); false
  // when it never does.
  bool wait_until(const std::function<bool()>& done);
  // Handles pending events and queued calls (the results of background work).
  void settle();

  QImage grab();
  // grab() saved as <TAVRIN_GRAB_DIR>/<name>.png when that variable is set.
  QImage save_grab(const QString& name);

 private:
  std::unique_ptr<QQmlEngine> engine_;
  QObject* root_ = nullptr;
  QQuickWindow* window_ = nullptr;
  bool owns_window_ = false;
  bool item_follows_window_ = false;
  QString errors_;
};

}  // namespace tavrin::launcher::ui::testing
