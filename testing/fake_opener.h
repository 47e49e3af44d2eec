// A stand-in for the desktop's opener (xdg-open) for tests that put `bin`
// first on PATH: it starts the fake game, which writes "opened <target>" and
// then the descriptors it holds ("fds 0 1 2") into `seen`. The file appears
// whole, once the game is done.
#pragma once

#include <filesystem>

namespace tavrin::testing {

void install_fake_opener(const std::filesystem::path& bin, const std::filesystem::path& seen);

}  // namespace tavrin::testing
