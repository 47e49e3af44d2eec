/*
 * Returns the path the build supplies in the TAVRIN_REPORT_SAVER_PATH macro.
 */
#include "testing/report_saver/report_saver_path.h"

namespace tavrin::testing {

std::filesystem::path report_saver_path() { return TAVRIN_REPORT_SAVER_PATH; }

}  // namespace tavrin::testing
