// The launcher's services on this machine, for a demo: each on its own
// loopback HTTPS port, all under one throw-away certificate authority made at
// start.
//
//   - the game's release feed, publishing the demo game's first release, and
//     its second one on request (publish_update), with the patch notes;
//   - the identity service: device codes approve themselves after a few
//     seconds, the browser's authorize visit redirects at once, tokens carry
//     account flags and features, and the profile has an avatar;
//   - the site: the news feed and the world list, their pictures and pages;
//   - a telemetry collector that tells what it receives;
//   - the bug report service, taking reports sent with the identity
//     service's tokens;
//   - the launcher's own release feed, beside the game's on the release
//     service, publishing a release of the running launcher's sequence, so
//     the launcher's update check runs and finds nothing newer (a newer
//     release would have the update helper swap the build's own files).
//
// Into its folder it writes ca.pem (the authority), services.json (the
// launcher's configuration naming these services) and, last, demo.env
// (KEY=VALUE lines: SSL_CERT_FILE, TAVRIN_OTLP_ENDPOINT, TAVRIN_REPORT_ENDPOINT, the demo's own
// TAVRIN_DEMO_* entries), each by a rename, so a reader that sees demo.env
// finds everything in place.
//
// It keeps there, in demo-state.json, what it issued and published: the
// services' ports, the releases' sequence and the digests of those the feed
// served, whether the update is out, the refresh tokens it gave. Started
// again on the same folder (a second ./run.sh) it goes on from that state:
// every service at its port, the same releases under the same sequences (the
// update too, once it was published), and the saved sign-in still refreshes.
// A release built again that differs from the one served under its sequence
// (a rebuilt demo game, another data size, a release service that could not
// have its port again) is published with the other under the next two
// sequences above both, so the launcher takes it as newer, not as a forgery.
// A state file that does not read is told and replaced.
//
// Everything is served from memory; nothing but those four files is
// written. The services stop, and their threads are joined, when the value
// is destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::testing::demo {

inline constexpr std::string_view ca_file_name = "ca.pem";
inline constexpr std::string_view services_file_name = "services.json";
inline constexpr std::string_view environment_file_name = "demo.env";

// Half the bulk goes into one file, which a release holds up to 1 GiB.
inline constexpr std::uint64_t min_bulk_bytes = 1024 * 1024;
inline constexpr std::uint64_t max_bulk_bytes = 2048ull * 1024 * 1024;

struct DemoOptions {
  std::filesystem::path folder;
  // The data packs of the demo game, min_bulk_bytes to max_bulk_bytes; the
  // pictures and the program come on top.
  std::uint64_t bulk_bytes = 32ull * 1024 * 1024;
  // How long after it was issued a device code approves itself.
  std::chrono::seconds approve_after{3};
  // The first release's sequence; the second one's is the next. By default
  // the one of the folder's state, else taken from the clock (a fresh
  // folder's releases are newer than any a deleted one published).
  std::uint64_t first_sequence = 0;
  std::filesystem::path game_program;
  // The sequence of the launcher release the launcher feed publishes; 0
  // publishes none (the feed answers 404, "no release").
  std::uint64_t launcher_release = 0;
  // Where the services tell what happens (one line each, any thread).
  std::function<void(std::string_view)> say;
};

class DemoServices {
 public:
  // Draws the pictures (a QGuiApplication must exist, see demo_art.h),
  // builds the releases, starts every service and writes the folder's files.
  // The text says what failed.
  static std::expected<std::unique_ptr<DemoServices>, std::string> start(DemoOptions options);
  ~DemoServices();
  DemoServices(const DemoServices&) = delete;
  DemoServices& operator=(const DemoServices&) = delete;

  // Publishes the second release; later calls change nothing. Its version.
  std::string publish_update();

  // A few lines for a person: where everything is.
  std::string summary() const;

 private:
  struct Parts;
  explicit DemoServices(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace tavrin::testing::demo
