// Whether the tests run under Wine, whose Windows lacks a few things that
// Windows has: a test that meets one of them skips with the reason, and on
// Windows itself (and on Linux, where this is always false) it still fails.
#pragma once

namespace tavrin::testing {

bool running_under_wine();

}  // namespace tavrin::testing
