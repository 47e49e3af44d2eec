/*
 * Starts the home screen from its setup, carries out start-up and shutdown, and sends background
 * and delayed work through the ports. Completions are wrapped with a weak handle to alive_, so one
 * that arrives after destruction does nothing. Dismissing a message uses the same delayed path,
 * with a counter that tells an old timer from the current fade.
 */
#include "launcher/ui/home/home_behaviour.h"

#include <utility>

namespace tavrin::launcher::ui {

HomeBehaviour::HomeBehaviour(HomeSetup setup_in, HomePorts ports_in)
    : setup(std::move(setup_in)), ports(std::move(ports_in)) {
  state.auth_client = setup.auth_client;
  state.preferences = setup.preferences;
  state.services = setup.services;
}

void HomeBehaviour::start() {
  session.sync_session_context();
  sign_in.reload_accounts();
  if (!state.saved_accounts.empty()) sign_in.switch_account(state.saved_accounts.front());
  feeds.refresh_feeds();
  redraw();
}

void HomeBehaviour::shut_down() {
  stopping_.request_stop();
  if (state.sign_in_task && state.sign_in_task->cancel) state.sign_in_task->cancel->request_stop();
}

void HomeBehaviour::dismiss_status_message() {
  if (state.status_message.empty() || status_fading(state)) return;
  state.fading_message = state.status_message;
  const std::uint64_t fade = ++state.fade;
  redraw();
  after(status_fade_duration, [this, fade] {
    // A later dismissal raises the counter: a timer holding 1 while state.fade is 2 returns here
    // and leaves the newer fade to its own timer.
    if (state.fade != fade) return;
    if (status_fading(state)) state.status_message = i18n::LocalizedText();
    state.fading_message.reset();
    redraw();
  });
}

void HomeBehaviour::run(std::function<Completion()> work) {
  std::weak_ptr<char> alive = alive_;
  ports.tasks.run([alive, work = std::move(work)]() -> Completion {
    Completion done = work();
    return [alive, done = std::move(done)] {
      if (alive.lock() && done) done();
    };
  });
}

void HomeBehaviour::after(std::chrono::milliseconds delay, Completion done) {
  std::weak_ptr<char> alive = alive_;
  ports.tasks.after(delay, [alive, done = std::move(done)] {
    if (alive.lock() && done) done();
  });
}

void HomeBehaviour::redraw() const {
  if (ports.redraw) ports.redraw();
}

}  // namespace tavrin::launcher::ui
