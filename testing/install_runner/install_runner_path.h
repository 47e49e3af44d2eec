// Where the tests find tavrin-install-runner.
#pragma once

#include <filesystem>

namespace tavrin::testing {

std::filesystem::path install_runner_path();

}  // namespace tavrin::testing
