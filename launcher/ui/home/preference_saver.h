// The one writer of preferences.json while the launcher runs, and the
// handlers of the settings controls.
//
// One save runs at a time and the shown preferences change only once the
// file was written. A change asked for while a save runs is not lost: the
// latest request is kept and, when the running save ends, what it changes
// compared with the running save is written on top of what the file then
// holds. Controls build their requests from latest(), so quick changes of
// different settings add up and the player's last choice always reaches
// the file. A save that fails is shown and logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/game/preferences.h"

namespace tavrin::launcher::ui {

class HomeBehaviour;

// `saved` with every field in which `queued` differs from `written` (the
// save that ran when `queued` was asked for) taken from `queued`.
core::Preferences rebase_preferences(const core::Preferences& saved, const core::Preferences& written,
                                     const core::Preferences& queued);

class PreferenceSaver {
 public:
  explicit PreferenceSaver(HomeBehaviour& home) : home_(home) {}

  void save_preferences(core::Preferences requested);

  // The settings controls.
  void set_auto_update(bool on);
  void set_parallel_downloads(bool on);
  void set_restart_after_update(bool on);
  void set_show_character(bool on);
  void set_scene(int option);
  void set_language(core::Language language);

  // The preferences as the player last asked for them: the queued request,
  // else the one being written, else the saved ones.
  const core::Preferences& latest() const;

  // At quit: no save starts from now on but the one already waiting (a
  // change asked for later is not written), and `done` is called once no
  // save runs and none waits (at once when none does). So quit waits for
  // the player's last change to reach the file, and no write into the
  // config folder begins after it.
  void finish_saving(std::function<void()> done);

 private:
  void start(core::Preferences preferences);
  void finish(std::optional<core::PreferencesError> failure);

  HomeBehaviour& home_;
  std::optional<core::Preferences> writing_;
  std::optional<core::Preferences> queued_;
  std::vector<std::function<void()>> when_saved_;
  bool finishing_ = false;
};

}  // namespace tavrin::launcher::ui
