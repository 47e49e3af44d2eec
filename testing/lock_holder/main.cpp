// tavrin-lock-holder <path> shared|exclusive
//
// Opens or creates the file, tries the lock without waiting and prints one
// line: "locked" when it got the lock, "held" when another handle holds it.
// Then waits until its standard input closes and exits 0 (the lock, if any,
// goes with it). Exits 2 on a usage error or a failure to open or lock.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/file_lock.h"

namespace {

void wait_for_input_to_close() {
  char buffer[256];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return;
    if (n < 0 && errno != EINTR) return;
  }
}

int fail(std::string_view what, const tavrin::platform::OsError& error) {
  std::fprintf(stderr, "tavrin-lock-holder: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               error.text().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin::platform;
  std::string_view mode_name = argc == 3 ? argv[2] : "";
  if (mode_name != "shared" && mode_name != "exclusive") {
    std::fprintf(stderr, "usage: tavrin-lock-holder <path> shared|exclusive\n");
    return 2;
  }
  auto file = File::open(argv[1], {.read = true, .write = true, .create = true});
  if (!file) return fail("open", file.error());
  auto lock = try_lock_file(std::move(*file), mode_name == "shared" ? LockMode::Shared : LockMode::Exclusive);
  if (!lock) return fail("lock", lock.error());
  std::printf("%s\n", lock->has_value() ? "locked" : "held");
  std::fflush(stdout);
  wait_for_input_to_close();
  return 0;
}
