// Joins the home screen's behaviour to its view: every request the
// LauncherModel signals reaches the HomeController, and after every change
// of the behaviour's state the model's LauncherState is filled again from it.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "launcher/ui/home/home_state.h"
#include "launcher/ui/home/launcher_state.h"
#include "launcher/ui/shell/app_command.h"
#include "launcher/ui/shell/game_panel_event.h"

namespace tavrin::launcher::ui {

class HomeController;
class LauncherModel;
class UiActions;

// The fields of the view state that the behaviour owns, from its state.
void fill_launcher_state(const HomeState& home, LauncherState& view);

void connect_home(LauncherModel& model, HomeController& home);

// The key bindings' actions reach the home screen's model: Enter plays,
// Ctrl+R and F5 check for updates, Ctrl+, opens the settings, Escape
// dismisses the message.
void connect_ui_actions(UiActions& actions, LauncherModel& model);

}  // namespace tavrin::launcher::ui
