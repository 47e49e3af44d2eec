// tavrin-demo-tour [--folder DIR] [--data-mib N] [--keep-account] [--no-pictures]
//                  [--window-pictures]
//
// Walks the launcher's main road against the demo services (demo_tour.h) and
// prints the folder of its pictures. Exits 0 when every step's check passed,
// 1 with the failed check on standard error otherwise, 2 on a bad command
// line.
//
//   --folder        where everything goes (default: tavrin-demo-tour in the
//                   current folder); it must be empty, missing, or an earlier
//                   tour's folder, which is emptied first
//   --data-mib      size of the demo game's data packs (default 24)
//   --keep-account  keep the demo account's refresh token in the system's
//                   credential store, so the launcher's pictures can show the
//                   account (run inside a private keyring session, as
//                   ./run.sh does); by default it is kept in memory only
//   --no-pictures   walk the road without starting the launcher
//   --window-pictures  at the end, also the settings window, opened with
//                   its key (Ctrl+,) on the main window, and the patch notes
//                   of the installed release, opened from the news panel
//
// The pictures are taken by this program started again as
// `tavrin-demo-tour --grab PNG [settings|notes|play]`: the launcher itself
// (launcher_main), in the folders the tour made, which saves its main window
// once that has shown for a few seconds (with `settings`, the window that
// Ctrl+, opens on it; with `notes`, the window of the news panel's patch
// notes link) and then quits. It runs on the platform QT_QPA_PLATFORM
// names, offscreen when unset; on a display (under a window manager, as
// scripts/screenshots.sh runs the tour) a picture is the screen inside the
// window's frame, as a player sees it. Beside each picture, <name>.txt holds
// the texts its named items show. The game is played the same way,
// `tavrin-demo-tour --grab PNG play` (PNG "-": no picture): the launcher
// signs in with its own code button, presses Play, and once the game has
// left saves its window and quits.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/run.h"
#include "platform/system_paths.h"
#include "testing/child_process.h"
#include "testing/demo_tour/demo_tour.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view marker_name = ".tavrin-demo-tour";
// From the window's first showing: long enough for the views to lay out and
// for what they load from the demo services to arrive.
constexpr auto settle_time = 4s;
constexpr auto window_wait_limit = 90s;
constexpr auto second_window_wait_limit = 15s;
// Signing in (the demo approves a code after 2 s), checking the installed
// game and playing it (about 5 s).
constexpr auto play_wait_limit = 120s;

// ---- The grabbing launcher (--grab PNG [settings]).

// The launcher's Qt Quick scene graph, once its window was grabbed on the
// offscreen platform, keeps its textures and their pictures in a cycle that
// Qt never frees at quit; nothing of the launcher's own is hidden here.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6Quick.so\n"
         "leak:QSGTexture\n"
         "leak:QImageData::create\n"
         "leak:QPixmap::fromImage\n"
         "leak:ExternalRefCountData::getAndRef\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

fs::path& grab_target() {
  static fs::path target;
  return target;
}
// The second window to save instead of the main window: "settings",
// "notes" or none.
std::string& grab_second() {
  static std::string second;
  return second;
}

// Opens the second window on the main window: Ctrl+, for the settings, a
// click on the news panel's patch notes link for the notes.
void open_second_window(QQuickWindow* main) {
  if (grab_second() == "settings") {
    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    return;
  }
  std::function<QQuickItem*(QQuickItem*)> find = [&find](QQuickItem* item) -> QQuickItem* {
    if (item == nullptr || !item->isVisible()) return nullptr;
    if (item->objectName() == QLatin1String("notes")) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = find(child)) return found;
    }
    return nullptr;
  };
  if (QQuickItem* link = find(main->contentItem())) {
    const QPointF centre = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
    QTest::mouseClick(main, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
}
bool& play_first() {
  static bool play = false;
  return play;
}

// A picture of one colour is a window that did not draw.
bool drew_something(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height() && colours.size() < 16; y += 7) {
    for (int x = 0; x < image.width() && colours.size() < 16; x += 7) colours.insert(image.pixel(x, y));
  }
  return colours.size() >= 16;
}

// Prints "shows <objectName>: <text>" for every named item of the window
// that shows a text, so the tour keeps what each picture says in words.
void print_texts(QQuickItem* item) {
  if (item == nullptr || !item->isVisible()) return;
  const QVariant text = item->property("text");
  if (!item->objectName().isEmpty() && text.typeId() == QMetaType::QString && !text.toString().isEmpty()) {
    std::cout << "shows " << item->objectName().toStdString() << ": "
              << text.toString().simplified().toStdString() << "\n";
  }
  for (QQuickItem* child : item->childItems()) print_texts(child);
}

// What the player sees of the window: on a display, the screen's pixels
// inside the window's frame (whatever the window manager drew included);
// offscreen, the window's own content.
QImage picture_of(QQuickWindow* window) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return window->grabWindow();
  QScreen* screen = window->screen();
  const QRect frame = window->frameGeometry().translated(-screen->geometry().topLeft());
  return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

void save_and_quit(QQuickWindow* window) {
  print_texts(window->contentItem());
  if (grab_target() == "-") {
    std::cout << "grabbed nothing" << std::endl;
    QCoreApplication::quit();
    return;
  }
  const QImage image = picture_of(window);
  if (image.isNull() || !drew_something(image)) {
    std::cerr << "tavrin-demo-tour: the launcher's window drew nothing\n";
  } else if (!image.save(QString::fromStdString(grab_target().string()), "PNG")) {
    std::cerr << "tavrin-demo-tour: cannot write " << grab_target().string() << "\n";
  } else {
    std::cout << "grabbed " << image.width() << "x" << image.height() << std::endl;
  }
  QCoreApplication::quit();
}

// The visible Qt Quick windows, the first shown first.
std::vector<QQuickWindow*> visible_windows() {
  std::vector<QQuickWindow*> windows;
  for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
    if (auto* quick = qobject_cast<QQuickWindow*>(candidate); quick && quick->isVisible())
      windows.push_back(quick);
  }
  return windows;
}

// The shown item of this name at or below `item`.
QQuickItem* shown_item_in(QQuickItem* item, const QString& name) {
  if (item == nullptr || !item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = shown_item_in(child, name)) return found;
  }
  return nullptr;
}

QQuickItem* shown_item(QQuickWindow* window, const char* name) {
  return shown_item_in(window->contentItem(), QString::fromLatin1(name));
}

bool click_item(QQuickWindow* window, const char* name) {
  QQuickItem* item = shown_item(window, name);
  if (item == nullptr || !item->isEnabled()) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  return true;
}

// The play before the picture (play_first): signs in with the account
// panel's code button unless an account is signed in, presses Play once the
// game can start, and waits until the game has come and gone. True when the
// window may be saved now.
bool play_step(QQuickWindow* window, const std::function<void(const char*)>& give_up) {
  using Clock = std::chrono::steady_clock;
  struct Play {
    Clock::time_point started = Clock::now();
    bool asked_code = false;
    bool pressed = false;
    bool running = false;
    std::optional<Clock::time_point> left;
  };
  static Play play;
  const auto now = Clock::now();
  if (now - play.started > play_wait_limit) {
    give_up(play.pressed ? "the game did not come and go" : "the launcher could not start the game");
    return false;
  }
  if (!play.pressed) {
    if (shown_item(window, "sign-out") == nullptr) {
      if (!play.asked_code) play.asked_code = click_item(window, "sign-in-device");
      return false;
    }
    play.pressed = click_item(window, "launch");
    return false;
  }
  const bool running = shown_item(window, "instances") != nullptr;
  if (running) play.running = true;
  if (!play.running || running) return false;
  if (!play.left) play.left = now;
  return now - *play.left >= settle_time / 2;
}

// Runs once the launcher's application object exists: watches for its main
// window, saves it (or the second window) once settled, and ends the
// launcher's event loop.
void start_grabber() {
  if (grab_target().empty()) return;
  using Clock = std::chrono::steady_clock;
  struct State {
    Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> shown;   // the main window
    std::optional<Clock::time_point> asked;   // the second window asked for
    std::optional<Clock::time_point> second;  // the second window
  };
  auto* timer = new QTimer(QCoreApplication::instance());
  auto state = std::make_shared<State>();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, state] {
    const auto now = Clock::now();
    const auto windows = visible_windows();
    const auto give_up = [timer](const char* why) {
      std::cerr << "tavrin-demo-tour: " << why << "\n";
      std::cout << "tavrin-demo-tour: " << why << std::endl;  // for the tour that started it
      timer->stop();
      QCoreApplication::quit();
    };
    if (windows.empty()) {
      if (now - state->started > window_wait_limit) give_up("the launcher showed no window");
      return;
    }
    if (!state->shown) state->shown = now;
    if (now - *state->shown < settle_time) return;
    if (play_first() && !play_step(windows.front(), give_up)) return;
    if (grab_second().empty()) {
      timer->stop();
      save_and_quit(windows.front());
      return;
    }
    if (!state->asked) {
      state->asked = now;
      open_second_window(windows.front());
      return;
    }
    if (windows.size() < 2) {
      if (now - *state->asked > second_window_wait_limit) give_up("no second window opened");
      return;
    }
    if (!state->second) state->second = now;
    if (now - *state->second < settle_time / 2) return;
    timer->stop();
    save_and_quit(windows.back());
  });
  timer->start(200);
}
Q_COREAPP_STARTUP_FUNCTION(start_grabber)

// ---- The tour.

int usage() {
  std::cerr << "usage: tavrin-demo-tour [--folder DIR] [--data-mib N] [--keep-account] [--no-pictures]"
               " [--window-pictures]\n";
  return 2;
}

// Empties an earlier tour's folder; refuses any other folder with content.
std::expected<void, std::string> prepare_folder(const fs::path& folder) {
  std::error_code error;
  if (fs::exists(folder, error) && !fs::is_empty(folder, error)) {
    if (!fs::exists(folder / marker_name, error)) {
      return std::unexpected(folder.string() +
                             " holds files that are not an earlier tour's; give an empty folder");
    }
    fs::remove_all(folder, error);
    if (error) return std::unexpected("cannot empty " + folder.string() + ": " + error.message());
  }
  fs::create_directories(folder, error);
  if (error) return std::unexpected("cannot create " + folder.string() + ": " + error.message());
  std::ofstream(folder / marker_name) << "made by tavrin-demo-tour\n";
  return {};
}

// Starts this program again as the grabbing launcher; `then` is "settings",
// "notes", "play" or empty.
std::expected<void, std::string> grab_with_launcher(const fs::path& self, const fs::path& png,
                                                    std::string_view then) {
  std::vector<std::string> arguments{"--grab", png.empty() ? std::string("-") : png.string()};
  if (!then.empty()) arguments.emplace_back(then);
  auto child = tavrin::testing::ChildProcess::spawn(self, arguments);
  if (!child) return std::unexpected("cannot start the launcher: " + child.error().text());
  child->close_stdin();
  bool grabbed = false;
  // Beside the picture, what its named items say.
  std::ofstream texts;
  if (!png.empty()) texts.open(fs::path(png).replace_extension(".txt"));
  std::string failure;
  while (auto line = child->read_line()) {
    grabbed = grabbed || line->starts_with("grabbed ");
    if (line->starts_with("shows ") && texts.is_open()) texts << line->substr(6) << "\n";
    if (line->starts_with("tavrin-demo-tour: ")) failure = line->substr(18);
  }
  const int status = child->wait();
  if (status != 0) return std::unexpected("the launcher ended with status " + std::to_string(status));
  if (!grabbed) return std::unexpected(failure.empty() ? "the launcher saved no picture" : failure);
  if (!png.empty() && !fs::exists(png)) return std::unexpected("the launcher saved no picture");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "--grab") {
    grab_target() = argv[2];
    if (argc == 4) {
      const std::string_view then = argv[3];
      if (then == "play") {
        play_first() = true;
      } else {
        grab_second() = then;
      }
    }
    // Offscreen unless the caller chose a platform (a display with a window
    // manager: scripts/with-window-manager.sh).
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char* launcher_argv[] = {argv[0], nullptr};
    return tavrin::launcher::app::launcher_main(1, launcher_argv);
  }

  tavrin::testing::demo::TourOptions options{
      .folder = "tavrin-demo-tour",
      .services_program = TAVRIN_DEMO_SERVICES_PATH,
      .credentials = nullptr,
      .grab = nullptr,
      .say = [](std::string_view line) { std::cout << line << std::endl; },
  };
  bool pictures = true;
  bool window_pictures = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--keep-account") {
      options.credentials = tavrin::platform::system_credential_store();
    } else if (flag == "--window-pictures") {
      window_pictures = true;
    } else if (flag == "--no-pictures") {
      pictures = false;
    } else if (flag == "--folder" && i + 1 < argc) {
      options.folder = argv[++i];
    } else if (flag == "--data-mib" && i + 1 < argc) {
      const int mib = std::atoi(argv[++i]);
      if (mib < 1 || mib > 1024) return usage();
      options.data_mib = static_cast<std::uint64_t>(mib);
    } else {
      return usage();
    }
  }
  if (auto prepared = prepare_folder(options.folder); !prepared) {
    std::cerr << "tavrin-demo-tour: " << prepared.error() << "\n";
    return 1;
  }
  auto self = tavrin::platform::current_exe();
  if (!self) {
    std::cerr << "tavrin-demo-tour: cannot find this program: " << self.error().text() << "\n";
    return 1;
  }
  // The launcher plays the game also without pictures.
  options.play = [self = *self, pictures](const fs::path& png) {
    return grab_with_launcher(self, pictures ? png : fs::path(), "play");
  };
  if (pictures) {
    options.grab = [self = *self](const fs::path& png) { return grab_with_launcher(self, png, {}); };
    if (window_pictures) {
      options.grab_window = [self = *self](std::string_view window, const fs::path& png) {
        return grab_with_launcher(self, png, window);
      };
    }
  }

  auto result = tavrin::testing::demo::run_demo_tour(options);
  if (!result) {
    std::cerr << "tavrin-demo-tour: " << result.error() << "\n";
    return 1;
  }
  std::cout << "The tour is done; every step's check passed.\n";
  if (pictures) std::cout << "Screenshots: " << result->screenshots.string() << std::endl;
  return 0;
}
