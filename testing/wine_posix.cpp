/*
 * Gives a constant answer, so tests that ask never skip here.
 */
#include "testing/wine.h"

namespace tavrin::testing {

bool running_under_wine() { return false; }

}  // namespace tavrin::testing
