// The launcher's check of the installed game before it is started or asked
// for its graphics cards: the stored root of the active generation verified
// under the release key (never older than the sequence current.json names),
// its index bound to that root, and the executable the index names, which
// must be a plain file inside the generation (no folder, no link).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "core/base/install_errors.h"
#include "core/game/game_process.h"
#include "core/install/installation.h"

namespace tavrin::core::game {

// The InstalledGameVerifier the launcher passes to start_game,
// validate_installed_game and refresh_graphics_adapters. Reads files, takes
// no lock (the caller holds game.lock shared).
std::expected<VerifiedGame, InstallError> verify_installed_game(const install::Installation& installation,
                                                                const install::InstalledGame& game,
                                                                const install::GenerationManifest& stored);

}  // namespace tavrin::core::game
