/*
 * Checks in order that a generation is active, that its stored root verifies, and that the
 * executable passes inspection, and returns the first failure.
 */
#include "core/game/installed_game.h"

#include "core/patch/root_fetch.h"

namespace tavrin::core::game {

std::expected<VerifiedGame, InstallError> verify_installed_game(const install::Installation& installation,
                                                                const install::InstalledGame& game,
                                                                const install::GenerationManifest& stored) {
  if (!game.active) return std::unexpected(InstallError(PatchError(PatchError::InvalidState{})));
  auto root =
      patch::verify_installed_root(installation, stored.manifest, stored.signature, game.active->sequence);
  if (!root) return std::unexpected(root.error());
  // Needs the verified root, so it must follow the signature check; the version returned comes
  // from that root too.
  auto executable = install::inspect_game_executable(game, *root);
  if (!executable) return std::unexpected(InstallError(std::move(executable.error())));
  return VerifiedGame{root->version, std::move(executable->path)};
}

}  // namespace tavrin::core::game
