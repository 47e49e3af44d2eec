#include "core/game/installed_game.h"

#include "core/patch/verified_files.h"
#include "core/install/install_paths.h"
#include "core/install/release_index.h"
#include "core/patch/root_fetch.h"
#include "platform/file_ops.h"

namespace tavrin::core::game {

std::expected<VerifiedGame, InstallError> verify_installed_game(const install::Installation& installation,
                                                                const install::InstalledGame& game,
                                                                const install::GenerationManifest& stored) {
  if (!game.active) return std::unexpected(InstallError(PatchError(PatchError::InvalidState{})));
  auto root =
      patch::verify_installed_root(installation, stored.manifest, stored.signature, game.active->sequence);
  if (!root) return std::unexpected(root.error());

  auto generation = install::join_install_path(game.root, install::generation_dir(game.active->slot));
  if (!generation) return std::unexpected(InstallError(generation.error()));
  auto index_bytes =
      patch::read_file_limited(*generation / generation_index_name, generation_index_limit_bytes);
  if (!index_bytes) return std::unexpected(InstallError(index_bytes.error()));
  auto index = install::verify_release_index(*root, *index_bytes);
  if (!index) return std::unexpected(InstallError(PatchError(PatchError::Metadata{index.error()})));

  auto executable = install::join_install_path(*generation / "files", index->executable);
  if (!executable) return std::unexpected(InstallError(executable.error()));
  auto metadata = platform::symlink_metadata(*executable);
  if (!metadata) {
    return std::unexpected(InstallError(
        PatchError(PatchError::Filesystem{"inspect game executable", *executable, metadata.error()})));
  }
  // Starting a folder fails anyway; starting through a link could leave the generation.
  if (metadata->is_dir() || metadata->is_link()) {
    return std::unexpected(InstallError(PatchError(PatchError::Integrity{})));
  }
  return VerifiedGame{root->version, std::move(*executable)};
}

}  // namespace tavrin::core::game
