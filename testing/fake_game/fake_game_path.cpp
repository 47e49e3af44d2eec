/*
 * Returns the path the build supplies as the TAVRIN_FAKE_GAME_PATH macro.
 */
#include "testing/fake_game/fake_game_path.h"

namespace tavrin::testing {

std::filesystem::path fake_game_path() { return TAVRIN_FAKE_GAME_PATH; }

}  // namespace tavrin::testing
