// What this launcher build is, fixed when it is built: the version texts and
// the commit the sources were at. The commit is read from git at every build
// ("unknown" outside a git checkout).
#pragma once

#include <string_view>

namespace tavrin::launcher::services {

// The project version, e.g. "0.1.0".
std::string_view launcher_version();
// The version with its build suffix: the version, "+" and the first eight
// digits of the commit, e.g. "0.1.0+cbd5ab69" (just the version without a
// known commit).
std::string_view launcher_version_text();
// Twelve lower-case hexadecimal digits of the commit, or "unknown".
std::string_view build_commit();
// The home folder of the machine that built the program ("" when unknown);
// source paths in panic messages begin with it.
std::string_view build_home_folder();

}  // namespace tavrin::launcher::services
