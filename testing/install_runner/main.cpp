// tavrin-install-runner <folder> <manifest url> <ca file> <public key hex> [<checkpoint>#<n>]
//
// Runs one install or update of the game installation in <folder> against the
// release service at <manifest url>, trusting <ca file> and the release key
// <public key hex>, and prints one line: "ready <version>", "pending",
// "paused" or "error <text>". Exits 0 unless the run failed (1) or the
// arguments are wrong (2).
//
// The last argument stops the process dead (SIGKILL, as a
// crash or a power cut would) at the n-th passing of that checkpoint.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/install/installation.h"
#include "core/net/release_http.h"
#include "core/patch/install_run.h"
#include "platform/checkpoint.h"

namespace {

using namespace tavrin::core;

int usage() {
  std::fprintf(stderr,
               "usage: tavrin-install-runner <folder> <manifest url> <ca file> <public key hex> "
               "[<checkpoint>#<n>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return usage();
  if (argc == 6) {
    auto point = tavrin::platform::parse_kill_point(argv[5]);
    if (!point) return usage();
    tavrin::platform::kill_at(std::move(*point));
  }
  auto manifest_url = parse_url(argv[2]);
  if (!manifest_url) return usage();
  auto settings = std::make_shared<ReleaseSettings>(
      ReleaseSettings{ReleaseFeed{*manifest_url, std::string(argv[4])}, std::nullopt});
  install::Installation installation = install::new_installation(argv[1], settings);
  auto clients =
      new_release_clients({.launcher_version = "2026.11.11-1", .trust = TrustAnchor::file(argv[3])});
  if (!clients) {
    std::printf("error %s\n", clients.error().text().c_str());
    return 1;
  }
  installation.release_client = std::make_shared<ReleaseTransport>(std::move(*clients));

  auto outcome = patch::install_or_update_game(installation, false, {}, {});
  if (!outcome) {
    std::printf("error %s\n", outcome.error().text().c_str());
    return 1;
  }
  if (const auto* ready = std::get_if<patch::InstallOutcome::Ready>(&outcome->value)) {
    std::printf("ready %s\n", ready->version.c_str());
  } else if (std::holds_alternative<patch::InstallOutcome::Pending>(outcome->value)) {
    std::printf("pending\n");
  } else {
    std::printf("paused\n");
  }
  return 0;
}
