#include "launcher/app/run.h"
#include "platform/owner_only.h"

int main(int argc, char** argv) {
  // Before anything creates a file: a toolkit's caches too are the user's alone.
  tavrin::platform::keep_new_files_to_owner();
  return tavrin::launcher::app::launcher_main(argc, argv);
}
