// The demo tour: the launcher's main road against the demo services, walked
// by the launcher's own code, with a picture of the launcher's window after
// each step.
//
//   1. the demo services start (tavrin-demo-services, a child process) and
//      the launcher's folders are made inside the tour's folder, with the
//      services.json the services wrote;
//   2. signed out: the launcher's window;
//   3. device sign-in, which the demo approves by itself; the account is kept
//      as the launcher keeps it (accounts.json and the credential store);
//   4. the demo game is installed into the launcher's data folder, and the
//      launcher's start-up check finds the installed release;
//   5. the update is published and installed the same way;
//   6. the launcher plays the game: it signs in with its own code button,
//      presses Play, and the game takes a token and leaves; the launcher's
//      log holds the game's lines as "[game 1] ...", its exit summary with
//      exit code 0 among them.
//
// Each step checks the state it leaves (signed in, the installed generation
// active at the expected release, the game's lines and exit in the
// launcher's log) and fails the tour with a text saying what was found
// instead. Nothing is written outside the tour's folder, except the game's
// pipe where the launcher keeps its pipes and, with the system credential
// store, the demo account's refresh token.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.h"

namespace tavrin::testing::demo {

struct TourOptions {
  std::filesystem::path folder;            // everything the tour makes
  std::filesystem::path services_program;  // tavrin-demo-services
  std::uint64_t data_mib = 24;             // the demo game's data packs
  // Where the demo account's refresh token goes: the system store when the
  // launcher shown afterwards should find the account, memory otherwise.
  std::shared_ptr<const platform::LazyCredentialStore> credentials;
  // Draws the launcher's window into `png` (the launcher reads its folders
  // from the environment the tour set). The text says what failed.
  std::function<std::expected<void, std::string>(const std::filesystem::path& png)> grab;
  // Starts the launcher (in the folders the tour made), signs in on its
  // account panel, plays the installed game with its Play button until the
  // game has left, then draws its window into `png` (empty: no picture). The
  // text says what failed.
  std::function<std::expected<void, std::string>(const std::filesystem::path& png)> play;
  // As `grab`, for a second window opened on the main window ("settings",
  // "notes": the patch notes of the installed release), after the last step
  // while the services still run; none when not set.
  std::function<std::expected<void, std::string>(std::string_view window, const std::filesystem::path& png)>
      grab_window;
  // One line for a person per step.
  std::function<void(std::string_view)> say;
};

struct TourResult {
  std::filesystem::path screenshots;  // the folder of the pictures
  std::vector<std::filesystem::path> pictures;
};

// Walks the tour; the first failed check ends it. Sets the launcher's
// environment variables (XDG folders, SSL_CERT_FILE, NO_PROXY, telemetry and
// report endpoints) in this process, for the launcher runs of `grab`.
std::expected<TourResult, std::string> run_demo_tour(const TourOptions& options);

}  // namespace tavrin::testing::demo
