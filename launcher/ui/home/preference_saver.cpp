/*
 * Saves preferences one write at a time and takes them into the home state only after a write
 * succeeds. A setter copies latest(), changes one field and calls save_preferences, which either
 * starts a write or replaces the queued request. start sets save_in_flight and writing_ together,
 * and finish clears both, applies the result and starts the queued request if it still changes
 * something. Callbacks waiting for quit run only when finish starts no further save.
 */
#include "launcher/ui/home/preference_saver.h"

#include <utility>

#include "launcher/i18n/error_messages.h"
#include "launcher/services/log.h"
#include "launcher/ui/home/home_behaviour.h"

namespace tavrin::launcher::ui {

core::Preferences rebase_preferences(const core::Preferences& saved, const core::Preferences& written,
                                     const core::Preferences& queued) {
  // A field missing from the list below would keep its saved value and lose the queued one, so a
  // new field of Preferences must be added here.
  core::Preferences next = saved;
  const auto take = [&](auto member) {
    if (queued.*member != written.*member) next.*member = queued.*member;
  };
  take(&core::Preferences::schema);
  take(&core::Preferences::selected_server);
  take(&core::Preferences::scene);
  take(&core::Preferences::show_character);
  take(&core::Preferences::restart_after_update);
  take(&core::Preferences::auto_update);
  take(&core::Preferences::parallel_downloads);
  take(&core::Preferences::dev_game_path);
  take(&core::Preferences::language);
  take(&core::Preferences::graphics_api);
  return next;
}

// The reference points into a member that a later save may replace, so the setters copy it at once
// through with().
const core::Preferences& PreferenceSaver::latest() const {
  if (queued_) return *queued_;
  if (writing_) return *writing_;
  return home_.state.preferences;
}

void PreferenceSaver::save_preferences(core::Preferences requested) {
  // Tested before save_in_flight, so a late change cannot replace the request already queued
  // either.
  if (finishing_) {
    services::log_info("A settings change made while the launcher quits is not saved");
    return;
  }
  if (home_.state.save_in_flight) {
    queued_ = std::move(requested);  // the latest request wins
    home_.redraw();
    return;
  }
  start(std::move(requested));
}

void PreferenceSaver::start(core::Preferences preferences) {
  home_.state.save_in_flight = true;
  writing_ = preferences;
  // The job works on its own copies of the path and the preferences. It uses this only to hand it
  // to the completion, which calls finish.
  home_.run(
      [this, path = home_.setup.preferences_path, preferences = std::move(preferences)]() -> Completion {
        auto written = core::write_preferences_file(path, preferences);
        std::optional<core::PreferencesError> failure;
        if (!written) failure = std::move(written.error());
        return [this, failure = std::move(failure)] { finish(failure); };
      });
  home_.redraw();
}

void PreferenceSaver::finish(std::optional<core::PreferencesError> failure) {
  auto& state = home_.state;
  state.save_in_flight = false;
  // Kept past the reset because the rebase below needs it as its base.
  const core::Preferences written = std::move(*writing_);
  writing_.reset();
  if (failure) {
    services::log_info("Could not save the preferences: {}", failure->text());
    state.status_message = i18n::describe_error(*failure);
  } else {
    state.preferences = written;
    const auto language =
        written.language ? i18n::ui_language_for(*written.language) : home_.ports.system_language();
    if (language != i18n::current_ui_language()) {
      i18n::set_current_ui_language(language);
      home_.ports.windows.retranslate_all();
    }
    home_.session.sync_session_context();
    // Runs after any successful save that has auto_update on, not only after the one that turned
    // it on.
    if (written.auto_update && home_.ports.launcher_update.state() == LauncherUpdateState::Available) {
      home_.ports.launcher_update.download_launcher_update(false);
    }
  }
  if (queued_) {
    // What the player changed after this save began, on top of the file.
    auto next = rebase_preferences(state.preferences, written, *queued_);
    queued_.reset();
    // A queued request that asks for nothing beyond what is saved causes no second write.
    if (next != state.preferences) {
      // Calls start directly, since save_preferences would drop the request once finishing_ is
      // set. The return leaves the quit callbacks waiting for this save.
      start(std::move(next));
      return;
    }
  }
  home_.redraw();
  for (auto& done : std::exchange(when_saved_, {})) done();
}

// A save that fails ends the wait too, since finish runs the callbacks either way.
void PreferenceSaver::finish_saving(std::function<void()> done) {
  finishing_ = true;
  if (!home_.state.save_in_flight) {
    done();
    return;
  }
  when_saved_.push_back(std::move(done));
}

namespace {

core::Preferences with(core::Preferences preferences, auto member, auto value) {
  preferences.*member = std::move(value);
  return preferences;
}

}  // namespace

void PreferenceSaver::set_auto_update(bool on) {
  save_preferences(with(latest(), &core::Preferences::auto_update, on));
}
void PreferenceSaver::set_parallel_downloads(bool on) {
  save_preferences(with(latest(), &core::Preferences::parallel_downloads, on));
}
void PreferenceSaver::set_restart_after_update(bool on) {
  save_preferences(with(latest(), &core::Preferences::restart_after_update, on));
}
void PreferenceSaver::set_show_character(bool on) {
  save_preferences(with(latest(), &core::Preferences::show_character, on));
}
void PreferenceSaver::set_scene(int option) {
  // Option 0 is Dusk and any other value gives Moonlit.
  save_preferences(
      with(latest(), &core::Preferences::scene, option == 0 ? core::Scene::Dusk : core::Scene::Moonlit));
}
void PreferenceSaver::set_language(core::Language language) {
  // An unset language equals none, so choosing the language the system already gives is still
  // saved.
  if (latest().language == language) return;
  save_preferences(with(latest(), &core::Preferences::language, std::optional(language)));
}

}  // namespace tavrin::launcher::ui
