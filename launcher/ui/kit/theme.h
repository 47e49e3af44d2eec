// The launcher's look for everything the QML does not draw itself: the
// default font (Liberation Serif, 16 px) and the dark palette that the Qt
// Quick controls and the system menus take their colours from; disabled
// texts have dimmed colours of their own.
#pragma once

class QGuiApplication;

namespace tavrin::launcher::ui {

// Sets the application's palette and default font. Call once the embedded
// fonts are registered.
void apply_theme(QGuiApplication& application);

}  // namespace tavrin::launcher::ui
