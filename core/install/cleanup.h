// Removal of old generations, abandoned build areas and the temporary files
// of killed runs.
//
// Only names of the forms this code creates are ever touched: a generation
// folder is 64 lower-case hexadecimal digits, '-', and 6 letters or digits; a
// build area is 64 lower-case hexadecimal digits; a temporary file is ".tmp"
// and 6 letters or digits. A generation is kept when
// current.json names it or when a live game pins it (running/ holds a live
// pin; stale pins are deleted first). A generation that was built but not
// made active is not protected. Everything here runs under store.lock; a
// removal that fails midway leaves the rest for a later clean-up, and a
// partly removed generation is never active because current.json does not
// name it.
#pragma once

#include <expected>
#include <string_view>

#include "core/base/install_errors.h"
#include "core/install/installation.h"

namespace tavrin::core::install {

// Removes every generation that is neither active nor pinned. The caller
// holds game.lock exclusively.
std::expected<void, PatchError> remove_obsolete_generations(const InstallStore& store);

// Removes the build areas of every release but the one with `root_sha256`
// (which a paused build resumes from), then, unless a game runs (game.lock
// cannot be had exclusively), the obsolete generations.
std::expected<void, PatchError> clean_staging_area(const InstallStore& store, std::string_view root_sha256);

// Removes the temporary files that a run killed while it wrote current.json,
// update.json, root-seen.json or root-cache.json, or during the folder probe,
// left in the root: plain files of the temporary name only
// (platform::is_temporary_file_name: the folder probe's and every whole-file
// write's, and no other file of the root's), nothing in the folders below.
// Runs when the store is opened, before anything writes; a file that will not
// go is logged and left for the next opening.
void remove_leftover_temporary_files(const InstallStore& store);

// remove_obsolete_generations after a successful commit, whose success a
// failed clean-up must not turn into an error; the failure is only logged.
void cleanup_obsolete_quietly(const InstallStore& store);

}  // namespace tavrin::core::install
