/*
 * Writes an executable shell script that passes its first argument to the fake game and keeps what
 * it prints.
 */
#include "testing/fake_opener.h"

#include <string>

#include "testing/fake_game/fake_game_path.h"
#include "testing/temp_dir.h"

namespace tavrin::testing {

void install_fake_opener(const std::filesystem::path& bin, const std::filesystem::path& seen) {
  const std::string part = seen.string() + ".part";
  write_file(bin / "xdg-open", "#!/bin/sh\n'" + fake_game_path().string() + "' \"print opened $1\" fds >'" +
                                   part + "'\nmv '" + part + "' '" + seen.string() + "'\n");
  // Without the execute bit a search of PATH would pass over the script.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
}

}  // namespace tavrin::testing
