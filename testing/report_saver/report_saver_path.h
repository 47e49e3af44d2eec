// Where the tests find tavrin-report-saver.
#pragma once

#include <filesystem>

namespace tavrin::testing {

std::filesystem::path report_saver_path();

}  // namespace tavrin::testing
