// The player of the process tests: a Qt input plugin that the real launcher
// programs load when started with
//   QT_PLUGIN_PATH=<this build's testing/player>  QT_QPA_GENERIC_PLUGINS=tavrinplayer
// so a test runs the shipped program unchanged and a "person" clicks through
// its windows. Every 50 ms it looks at the windows and does what its habits
// say, with real mouse clicks on the items' centres, and notes what it did.
//
// Environment (inherited by every launcher of an update, like the rest):
//   TAVRIN_PLAYER_LOG     the notes, one line each: "<pid> <event>"
//   TAVRIN_PLAYER_HABITS  comma-separated:
//     update               presses the header's download or restart button
//                          whenever the launcher offers one
//     quit-while-confirming  closes the main window as soon as it shows while
//                          an update journal lies beside the program (the
//                          freshly updated launcher, before its health is
//                          confirmed)
//     read-update-row      opens the settings window and notes the update
//                          row's status each time it changes
//     sign-in              presses the account panel's code sign-in button
//                          once the main window shows
//     play                 presses Enter (Play) once the main window shows
//                          and has the focus
//     play-game            clicks the footer's download button once it
//                          shows, then the main button once, when it offers
//                          to enter the world
//   TAVRIN_PLAYER_STOP    once this file exists, closes every window
//
// Notes: "started" (the program made its GUI application, which loaded this
// plugin), "opened" (the main window shows), "clicked <element>", "pressed
// Enter", "update row <status>", "entered the world", "closing".
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

namespace {

QString variable(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

QQuickItem* find_item(QQuickItem* item, const QString& name) {
  if (item == nullptr) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = find_item(child, name)) return found;
  }
  return nullptr;
}

QQuickWindow* visible_window(const QString& name) {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->objectName() == name && window->isVisible()) return qobject_cast<QQuickWindow*>(window);
  }
  return nullptr;
}

// A click where a person would click: on the item's centre, when it shows
// and takes clicks.
bool click(QQuickWindow* window, const QString& name) {
  if (window == nullptr) return false;
  QQuickItem* item = find_item(window->contentItem(), name);
  if (item == nullptr || !item->isVisible() || !item->isEnabled()) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  return true;
}

class Player : public QObject {
 public:
  Player() : habits_(variable("TAVRIN_PLAYER_HABITS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    // The journal is looked for once, at start: the launcher under its
    // health check finds it there; an ordinary start has rolled it back.
    confirming_ = QFile::exists(QDir(QCoreApplication::applicationDirPath()).filePath("self-update.pending"));
    connect(&timer_, &QTimer::timeout, this, &Player::look);
    timer_.start(50);
    note(QStringLiteral("started"));
  }

 private:
  void note(const QString& event) {
    QFile log(variable("TAVRIN_PLAYER_LOG"));
    if (!log.open(QIODevice::Append | QIODevice::Text)) return;
    log.write(QStringLiteral("%1 %2\n").arg(::getpid()).arg(event).toUtf8());
  }

  void look() {
    QQuickWindow* main = visible_window(QStringLiteral("mainWindow"));
    if (main != nullptr && !main->isExposed()) main = nullptr;
    if (main != nullptr && !opened_) {
      opened_ = true;
      note(QStringLiteral("opened"));
    }
    const bool quit_now = opened_ && confirming_ && habits_.contains(QStringLiteral("quit-while-confirming"));
    if (!closing_ && (quit_now || QFile::exists(variable("TAVRIN_PLAYER_STOP")))) {
      closing_ = true;
      note(QStringLiteral("closing"));
    }
    if (closing_) {
      close_windows();
      return;
    }
    if (habits_.contains(QStringLiteral("update"))) {
      for (const QString& name : {QStringLiteral("launcher-download"), QStringLiteral("launcher-restart")}) {
        if (click(main, name)) note(QStringLiteral("clicked ") + name);
      }
    }
    if (habits_.contains(QStringLiteral("read-update-row")) && opened_) read_update_row(main);
    if (habits_.contains(QStringLiteral("play")) && !pressed_play_ && main != nullptr) {
      if (!main->isActive()) {
        main->requestActivate();
      } else {
        QTest::keyClick(main, Qt::Key_Return);
        pressed_play_ = true;
        note(QStringLiteral("pressed Enter"));
      }
    }
    if (habits_.contains(QStringLiteral("sign-in")) && !pressed_sign_in_ &&
        click(main, QStringLiteral("sign-in-device"))) {
      pressed_sign_in_ = true;
      note(QStringLiteral("clicked sign-in-device"));
    }
    if (habits_.contains(QStringLiteral("play-game"))) play_game(main);
  }

  void play_game(QQuickWindow* main) {
    if (main == nullptr || entered_) return;
    if (!downloaded_ && click(main, QStringLiteral("download"))) {
      downloaded_ = true;
      note(QStringLiteral("clicked download"));
    }
    QQuickItem* footer = find_item(main->contentItem(), QStringLiteral("gameFooter"));
    QQuickItem* label = find_item(main->contentItem(), QStringLiteral("launchLabel"));
    auto* model = footer != nullptr ? footer->property("gamePanelModel").value<QObject*>() : nullptr;
    if (model == nullptr || label == nullptr || !model->property("mainEnabled").toBool() ||
        label->property("text").toString() != QStringLiteral("ENTER WORLD")) {
      return;
    }
    if (click(main, QStringLiteral("launch"))) {
      entered_ = true;
      note(QStringLiteral("entered the world"));
    }
  }

  void read_update_row(QQuickWindow* main) {
    QQuickWindow* settings = visible_window(QStringLiteral("settingsWindow"));
    if (settings == nullptr) {
      // A click the window was not ready for is made again, as a person would.
      if (ticks_since_asked_++ % 40 == 0) click(main, QStringLiteral("settings"));
      return;
    }
    auto* model = settings->property("settingsModel").value<QObject*>();
    const QString status = model != nullptr ? model->property("updateStatus").toString() : QString();
    if (status != update_row_) {
      update_row_ = status;
      note(QStringLiteral("update row ") + status);
    }
  }

  // The settings window first: closing the main window quits only when it
  // is the last one.
  void close_windows() {
    if (QQuickWindow* settings = visible_window(QStringLiteral("settingsWindow"))) {
      settings->close();
      return;
    }
    if (QQuickWindow* main = visible_window(QStringLiteral("mainWindow"))) {
      if (!click(main, QStringLiteral("close"))) main->close();
    }
  }

  QStringList habits_;
  QTimer timer_;
  bool confirming_ = false;
  bool opened_ = false;
  bool closing_ = false;
  bool pressed_sign_in_ = false;
  bool pressed_play_ = false;
  bool downloaded_ = false;
  bool entered_ = false;
  int ticks_since_asked_ = 0;
  QString update_row_;
};

class PlayerPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "player.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare(QLatin1String("tavrinplayer"), Qt::CaseInsensitive) != 0) return nullptr;
    return new Player;
  }
};

}  // namespace

#include "player.moc"
