// Background work for the screens.
//
// A model never blocks the GUI thread on disk or network: it hands the work
// to run_in_background, which runs it on one bounded pool of worker threads
// shared by the whole launcher, and gets the result back as a queued call on
// the GUI thread. The call is dropped when the owner QObject was destroyed in
// the meantime, so a closed window's model is never touched after its end.
//
// Guarantees: `work` runs on a pool thread (never the GUI thread); `done`
// runs on the thread the application object lives on, after `work` returned,
// and only while `owner` is alive; at most background_pool_size pieces of work
// run at once, the rest wait in order. The pools never cancel work: a model
// that wants to stop early (at quit, above all) shares a stop token with it.
//
// Work that lasts minutes (a game's install, update, repair, validation or
// activation run; the launcher's own update) goes to a second bounded pool,
// long_run_pool(), so the short work of the screens (a folder look, a
// picture, the screenshot picker) never waits behind it.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tavrin::launcher::ui {

inline constexpr int background_pool_size = 4;
// A game run and the launcher's own update at once.
inline constexpr int long_run_pool_size = 2;

// The pool of short work. Created on first use with background_pool_size threads.
QThreadPool& background_pool();
// The pool of long runs. Created on first use with long_run_pool_size threads.
QThreadPool& long_run_pool();

// Blocks until every queued piece of work of both pools has finished (the
// results may still be waiting in the event queue), or until `deadline`:
// false when work still runs then. For shutdown and tests only.
bool wait_for_background_work(
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// Runs `work()` on `pool`, then `done(result)` (or `done()` when `work`
// returns void) on the GUI thread while `owner` lives. Call on the GUI thread.
template <typename Work, typename Done>
void run_on_pool(QThreadPool& pool, QObject* owner, Work work, Done done) {
  using Result = std::invoke_result_t<Work&>;
  QPointer<QObject> guard(owner);
  // std::function needs copyable callables; shared_ptr keeps move-only ones.
  auto shared_work = std::make_shared<Work>(std::move(work));
  auto shared_done = std::make_shared<Done>(std::move(done));
  pool.start([guard, shared_work, shared_done] {
    if constexpr (std::is_void_v<Result>) {
      (*shared_work)();
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, shared_done] {
            if (guard) (*shared_done)();
          },
          Qt::QueuedConnection);
    } else {
      auto result = std::make_shared<Result>((*shared_work)());
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, shared_done, result] {
            if (guard) (*shared_done)(std::move(*result));
          },
          Qt::QueuedConnection);
    }
  });
}

// Short work: on background_pool().
template <typename Work, typename Done>
void run_in_background(QObject* owner, Work work, Done done) {
  run_on_pool(background_pool(), owner, std::move(work), std::move(done));
}

// Work that lasts minutes: on long_run_pool().
template <typename Work, typename Done>
void run_long_in_background(QObject* owner, Work work, Done done) {
  run_on_pool(long_run_pool(), owner, std::move(work), std::move(done));
}

}  // namespace tavrin::launcher::ui
