#include <QApplication>
#include <cstdio>

#include "launcher/app/main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  tavrin::launcher::ui::LauncherModel launcher;
  tavrin::launcher::ui::GamePanelModel panel;
  auto window = tavrin::launcher::app::MainWindow::open(launcher, panel);
  if (!window) {
    std::fprintf(stderr, "Error: %s\n", window.error().toLocal8Bit().constData());
    return 1;
  }
  return application.exec();
}
