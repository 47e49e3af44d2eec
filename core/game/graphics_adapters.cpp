/*
 * Asks the installed game for its graphics cards by running it as a child process, and caches the
 * answer under the game's version. A refresh verifies the installation, then tries the cache, and
 * only after that pins the generation and starts the child. One thread collects the child's output
 * while the caller waits for its exit with a deadline; the text is parsed only when both have
 * ended. The last two functions judge a finished list.
 */
#include "core/game/graphics_adapters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <thread>

#include "core/base/verified_files.h"
#include "core/game/exit_watch.h"
#include "core/game/game_process.h"
#include "core/install/running_pin.h"

namespace tavrin::core::game {
namespace {

constexpr std::array<std::uint32_t, 4> first_listing_version = {2026, 11, 4, 1};

platform::OsError listing_error(platform::ErrorKind kind, std::string message) {
  return platform::OsError(kind, std::move(message));
}

// Waiting after the kill collects the ended child. Both results are dropped because the callers
// already have an error to return.
void end_child(platform::Process& child) {
  (void)child.terminate();
  (void)child.wait();
}

}  // namespace

std::string read_adapter_output(platform::PipeReader reader, std::uint64_t cap_bytes) {
  std::string out;
  std::array<std::byte, 8192> buffer{};
  while (out.size() < cap_bytes) {
    // The last read shrinks to what is left of the cap, so out never grows past it: with a cap of
    // 65,536 bytes, eight full reads of 8,192 reach it.
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cap_bytes - out.size()));
    auto n = reader.read(std::span(buffer).first(want));
    if (!n || *n == 0) break;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  reader.close();
  return out;
}

std::expected<AdapterReport, platform::OsError> list_graphics_adapters(
    const std::filesystem::path& executable, const std::filesystem::path& working_folder,
    const std::vector<std::pair<std::string, std::string>>& extra, const AdapterListing& listing) {
  platform::Command command{.program = executable,
                            .arguments = {std::string(list_adapters_argument)},
                            .set_environment = extra,
                            .working_folder = working_folder,
                            .input = platform::Stdio::Null,
                            .output = platform::Stdio::Pipe,
                            .error = platform::Stdio::Null};
  remove_launcher_variables(command);
  auto child = platform::Process::start(command);
  if (!child) return std::unexpected(child.error());

  // output is declared before reader so that on an early return the reader's destructor joins its
  // thread while output still exists. Returns made while the reader runs end the child first, or
  // the join could wait on an open pipe.
  std::string output;
  std::jthread reader;
  try {
    reader = std::jthread(
        [&output, pipe = std::move(*child->take_output()), cap = listing.output_cap_bytes]() mutable {
          output = read_adapter_output(std::move(pipe), cap);
        });
  } catch (const std::system_error& error) {
    end_child(*child);
    return std::unexpected(platform::OsError::from_code(error.code().value()));
  }

  // The reader must already be running here: a game whose output fills the pipe would block and
  // never exit.
  auto polled = child->wait_for(listing.deadline, *listing.clock, adapter_poll_interval);
  if (!polled) {
    end_child(*child);
    return std::unexpected(polled.error());
  }
  const std::optional<platform::ExitStatus>& status = *polled;
  if (!status) {
    // Ending the game closes its output, which ends the reader.
    end_child(*child);
    return std::unexpected(
        listing_error(platform::ErrorKind::TimedOut, "the game did not list the graphics cards in time"));
  }
  // output has no lock, so this thread may read it only after the join.
  reader.join();
  if (!status->success()) {
    auto code = exit_code_name(posix_exit_code(*status), false).code_text;
    return std::unexpected(listing_error(platform::ErrorKind::Other,
                                         "the game could not list the graphics cards (" + code + ")"));
  }
  auto report = parse_adapter_report(output);
  if (!report) return std::unexpected(listing_error(platform::ErrorKind::InvalidData, report.error().text()));
  return std::move(*report);
}

// Cuts the version at "+", splits it at dots and dashes and compares number by number. 2026.11.4-1
// gives {2026, 11, 4, 1} and passes; 2026.11.4 and 2026.11.4-rc both give {2026, 11, 4}, which
// sorts lower as a mere prefix, and fail. A first piece that is no number, or is too large for 32
// bits, leaves the list empty, which fails too.
bool game_lists_adapters(std::string_view version) {
  version = version.substr(0, version.find('+'));
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = version.find_first_of(".-", start);
    std::string_view piece =
        version.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::uint32_t value = 0;
    auto [rest, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // An empty piece, a sign or a letter ends the numbers.
    if (piece.empty() || error != std::errc() || rest != piece.data() + piece.size()) break;
    numbers.push_back(value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return !std::ranges::lexicographical_compare(numbers, first_listing_version);
}

std::expected<AdapterReport, InstallError> refresh_graphics_adapters(
    const install::Installation& installation, const InstalledGameVerifier& verify,
    const std::filesystem::path& cache_path, const AdapterListing& listing) {
  auto checked = check_installed_game(installation, verify);
  if (!checked) return std::unexpected(checked.error());
  if (!*checked) return std::unexpected(InstallError(InstallError::NotInstalled{}));
  auto& [game, verified, generation] = **checked;
  if (!game_lists_adapters(verified.version)) {
    return std::unexpected(InstallError(InstallError::Launch{platform::OsError(
        platform::ErrorKind::Unsupported, "the installed game predates the graphics card list")}));
  }
  // Tried before pinning, as a cached answer starts no child.
  if (auto text = patch::read_file_limited(cache_path, adapters_cache_limit_bytes)) {
    if (auto cached = parse_cached_adapters(*text); cached && cached->version == verified.version) {
      return std::move(cached->report);
    }
  }
  auto pin = install::pin_running_generation(game);
  if (!pin) return std::unexpected(InstallError(pin.error()));
  // The optional lets the pin go right after the listing, on success and failure alike;
  // list_graphics_adapters returns only once its child has ended.
  std::optional<install::RunningPin> pinned(std::move(*pin));
  auto report = list_graphics_adapters(verified.executable, generation, {}, listing);
  pinned.reset();  // deletes the pin file
  if (!report) return std::unexpected(InstallError(InstallError::Launch{report.error()}));
  (void)patch::write_file_atomic(cache_path, serialize_cached_adapters({verified.version, *report}));
  return std::move(*report);
}

bool has_hardware_adapter(std::span<const Adapter> adapters) {
  return std::ranges::any_of(adapters,
                             [](const Adapter& a) { return a.device_type != software_device_type; });
}

// One and the same adapter must pass both tests: a hardware card without the API next to a
// software one with it gives false, as does an empty list.
bool hardware_adapter_supports_api(std::span<const Adapter> adapters, GraphicsApi api) {
  return std::ranges::any_of(adapters, [&](const Adapter& a) {
    return a.device_type != software_device_type && adapter_supports_api(a, api);
  });
}

}  // namespace tavrin::core::game
