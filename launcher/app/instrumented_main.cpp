// tavrin-launcher-instrumented: the launcher with a crash trigger for the
// tests. Built for the tests only, never shipped.
//
// TAVRIN_TEST_CRASH=gui or pool: once an account is signed in (so the crash
// report has a token to reach the collector with), an exception escapes on
// the GUI thread, or on a thread of the background pool.
//
// TAVRIN_TEST_PAUSE=<step>#<n> with TAVRIN_TEST_PAUSE_SIGNAL=<file>: at the
// n-th passing of the checkpoint <step> the thread passing it creates the
// file and waits until it is gone (60 s at most), as on a disk that hangs.
#include <QByteArray>
#include <QTimer>
#include <stdexcept>

#include "launcher/app/launcher_app.h"
#include "launcher/app/run.h"
#include "launcher/ui/kit/background.h"
#include "platform/checkpoint.h"
#include "platform/owner_only.h"

namespace {

using tavrin::launcher::app::LauncherApp;

void crash_once_signed_in(LauncherApp& app, const QByteArray& where) {
  auto* timer = new QTimer(&app);
  QObject::connect(timer, &QTimer::timeout, &app, [&app, timer, where] {
    if (!app.launcher().signed_in() || app.launcher().sign_in_running()) return;
    timer->stop();
    if (where == "gui") throw std::runtime_error("test crash on the GUI thread");
    tavrin::launcher::ui::run_in_background(
        &app, []() -> int { throw std::runtime_error("test crash on a pool thread"); }, [](int) {});
  });
  timer->start(50);
}

}  // namespace

int main(int argc, char** argv) {
  tavrin::platform::keep_new_files_to_owner();
  if (auto point = tavrin::platform::parse_kill_point(qgetenv("TAVRIN_TEST_PAUSE").toStdString())) {
    tavrin::platform::pause_at(*point, qgetenv("TAVRIN_TEST_PAUSE_SIGNAL").toStdString());
  }
  tavrin::launcher::app::RunHooks hooks;
  const QByteArray where = qgetenv("TAVRIN_TEST_CRASH");
  if (where == "gui" || where == "pool") {
    hooks.built = [where](LauncherApp& app) { crash_once_signed_in(app, where); };
  }
  return tavrin::launcher::app::launcher_main(argc, argv, hooks);
}
