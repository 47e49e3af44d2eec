// Where the tests find tavrin-fake-game.
#pragma once

#include <filesystem>

namespace tavrin::testing {

std::filesystem::path fake_game_path();

}  // namespace tavrin::testing
