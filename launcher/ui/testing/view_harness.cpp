#include "launcher/ui/testing/view_harness.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include "launcher/ui/kit/embedded_assets.h"
#include "launcher/ui/kit/qml_engine.h"
#include "launcher/ui/kit/theme.h"

// fontconfig keeps its caches until the process ends (Qt never calls
// FcFini); that is not a leak of the launcher's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace tavrin::launcher::ui::testing {

void ensure_gui_application() {
  if (QCoreApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  // Kept reachable for the whole process; tearing down Qt at exit buys nothing.
  // A QApplication, as in the program: the tray's menus are widgets.
  static QApplication* application = new QApplication(argc, argv);
  // The scene graph picks its backend at its first use. A picture loader's
  // thread may get there while the first window does and pick the default
  // (OpenGL) one: a window made here first settles the choice.
  { const QQuickWindow first; }
  // The program's fonts and palette, so a grab shows what the player sees.
  if (auto fonts = register_embedded_fonts(); !fonts) qWarning("%s", fonts.error().c_str());
  apply_theme(*application);
}

namespace {

QQuickItem* find_in(QQuickItem* item, const QString& object_name) {
  if (item == nullptr) return nullptr;
  if (item->objectName() == object_name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = find_in(child, object_name)) return found;
  }
  return nullptr;
}

QQuickItem* popup_under(QQuickItem* item) {
  if (item == nullptr || !item->isVisible()) return nullptr;
  if (QByteArray(item->metaObject()->className()).contains("PopupItem")) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = popup_under(child)) return found;
  }
  return nullptr;
}

}  // namespace

QQuickItem* visible_popup(QQuickWindow* window) {
  if (window == nullptr) return nullptr;
  // The popups' layer lies beside the content, under the window's root item.
  QQuickItem* root = window->contentItem();
  if (root->parentItem() != nullptr) root = root->parentItem();
  return popup_under(root);
}

QQuickItem* find_item(QQuickWindow* window, const QString& object_name) {
  return window == nullptr ? nullptr : find_in(window->contentItem(), object_name);
}

void type_text(QQuickWindow* window, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
  }
}

ViewHarness::ViewHarness(const QString& file, const QVariantMap& properties, QSize size) {
  ensure_gui_application();
  engine_ = std::make_unique<QQmlEngine>();
  prepare_qml_engine(*engine_);
  QQmlComponent component(engine_.get(), module_file_url(file));
  if (!component.isReady()) {
    errors_ = component.errorString();
    return;
  }
  root_ = component.createWithInitialProperties(properties);
  if (root_ == nullptr) {
    errors_ = component.errorString();
    return;
  }
  if (auto* window = qobject_cast<QQuickWindow*>(root_)) {
    window_ = window;
  } else if (auto* item = qobject_cast<QQuickItem*>(root_)) {
    window_ = new QQuickWindow;
    window_->setColor(QColor(0x13, 0x15, 0x1C));  // the launcher's background
    owns_window_ = true;
    item->setParentItem(window_->contentItem());
    // The item follows the window's size unless it fixed its own.
    item_follows_window_ = item->width() <= 0 || item->height() <= 0;
  } else {
    errors_ = QStringLiteral("the root of %1 is neither a window nor an item").arg(file);
    delete root_;
    root_ = nullptr;
    return;
  }
  window_->resize(size);
  if (item_follows_window_) qobject_cast<QQuickItem*>(root_)->setSize(size);
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_)) errors_ = QStringLiteral("the window was never exposed");
  settle();
}

ViewHarness::~ViewHarness() {
  if (owns_window_) {
    delete root_;
    delete window_;
  } else {
    delete root_;
  }
  settle();
}

QQuickItem* ViewHarness::find(const QString& object_name) const { return find_item(window_, object_name); }

void ViewHarness::resize(int width, int height) {
  window_->resize(width, height);
  if (item_follows_window_) qobject_cast<QQuickItem*>(root_)->setSize(QSizeF(width, height));
  settle();
}

bool ViewHarness::click(const QString& object_name, Qt::MouseButton button) {
  QQuickItem* item = find(object_name);
  if (item == nullptr || !item->isVisible()) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window_, button, Qt::NoModifier, centre.toPoint());
  settle();
  return true;
}

void ViewHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window_, key, modifiers);
  settle();
}

bool ViewHarness::wait_until(const std::function<bool()>& done) {
  // Bounded only so that a broken view fails instead of hanging.
  for (int round = 0; round < 500; ++round) {
    settle();
    if (done()) return true;
    QTest::qWait(10);
  }
  return done();
}

void ViewHarness::settle() {
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

QImage ViewHarness::grab() {
  settle();
  return window_->grabWindow();
}

QImage ViewHarness::save_grab(const QString& name) {
  QImage image = grab();
  const QString folder = qEnvironmentVariable("TAVRIN_GRAB_DIR");
  if (!folder.isEmpty()) {
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
  }
  return image;
}

}  // namespace tavrin::launcher::ui::testing
