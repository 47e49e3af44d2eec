// What a game launch needs of the launcher shell: the running game's token
// as the telemetry credential, the launch's trace context for TRACEPARENT,
// and the game version that crash events carry.
#pragma once

#include "core/game/game_launch.h"

namespace tavrin::launcher::ui {

// The program's shell, process-wide; hand it to launch_game.
core::game::LaunchShell& launcher_shell();

}  // namespace tavrin::launcher::ui
