// Joins the home screen's behaviour to its view: every request the
// LauncherModel signals reaches the HomeController, and after every change
// of the behaviour's state the model's LauncherState is filled again from it.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "launcher/ui/app_command.h"
#include "launcher/ui/game_panel_event.h"
#include "launcher/ui/home_state.h"
#include "launcher/ui/launcher_state.h"

namespace tavrin::launcher::ui {

class HomeController;
class LauncherModel;

// The fields of the view state that the behaviour owns, from its state.
void fill_launcher_state(const HomeState& home, LauncherState& view);

void connect_home(LauncherModel& model, HomeController& home);

}  // namespace tavrin::launcher::ui
