// The player's settings (preferences.json) and the single-instance lock beside
// them (preferences.lock), both in the per-user config folder.
//
// Guarantees:
// - One launcher per user profile: open_preferences_store() takes an exclusive
//   lock on preferences.lock without waiting and keeps it as long as the
//   returned PreferencesStore lives; a second process gets
//   PreferencesError::InUse. The lock file stays behind, empty, when released.
// - write_preferences_file() replaces preferences.json whole or not at all: on
//   every failure the previous file is untouched and no temporary file is left.
// - load_preferences() never writes: a broken file stays as it is for the
//   player (or a newer launcher) to look at.
// Not guaranteed: saves of one process are not serialised here; the caller
// issues one save at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/auth/account_errors.h"
#include "core/json/record.h"
#include "platform/clock.h"
#include "platform/file_lock.h"

namespace tavrin::core {

// Wire names "en", "es", "fr"; the order also numbers the UI languages.
enum class Language { En, Es, Fr };
// Wire names "dusk", "moonlit".
enum class Scene { Dusk, Moonlit };
// Wire names "dx12", "vulkan", "metal".
enum class GraphicsApi { Dx12, Vulkan, Metal };

const json::Enum<Language>& json_enum(json::Tag<Language>);
const json::Enum<Scene>& json_enum(json::Tag<Scene>);
const json::Enum<GraphicsApi>& json_enum(json::Tag<GraphicsApi>);

// The wire name, exactly as stored.
std::string_view wire_name(Language language);
std::string_view wire_name(Scene scene);
std::string_view wire_name(GraphicsApi api);

// The only record version this launcher reads and writes.
inline constexpr std::uint32_t preferences_schema = 1;

// preferences.json. Every key is optional on reading (an absent one keeps the
// default below) and unknown keys are dropped; the writer writes all ten keys
// in this order.
struct Preferences {
  std::uint32_t schema = preferences_schema;
  std::string selected_server;  // a server id; empty when none was chosen
  Scene scene = Scene::Dusk;
  bool show_character = true;
  bool restart_after_update = false;
  bool auto_update = true;
  bool parallel_downloads = true;
  std::optional<std::filesystem::path> dev_game_path;
  std::optional<Language> language;         // none: follow the operating system
  std::optional<GraphicsApi> graphics_api;  // none: not chosen

  bool operator==(const Preferences&) const = default;
};

const json::Record<Preferences>& json_record(json::Tag<Preferences>);

inline constexpr std::string_view preferences_file_name = "preferences.json";
inline constexpr std::string_view preferences_lock_file_name = "preferences.lock";

// A launcher started with --restarted (by the update helper) waits this long
// for the previous launcher to let go of the lock, trying again after each pause.
inline constexpr std::chrono::seconds restart_lock_wait{15};
inline constexpr std::chrono::milliseconds restart_lock_pause{100};

// The held single-instance lock and the path of preferences.json beside it.
// Dropping it releases the lock.
class PreferencesStore {
 public:
  const std::filesystem::path& preferences_path() const { return preferences_path_; }

 private:
  friend std::expected<PreferencesStore, PreferencesError> open_preferences_store(
      const std::filesystem::path& config_folder);
  PreferencesStore(std::filesystem::path preferences_path, platform::FileLock lock)
      : preferences_path_(std::move(preferences_path)), lock_(std::move(lock)) {}

  std::filesystem::path preferences_path_;
  platform::FileLock lock_;
};

// Creates the config folder when missing, opens (or creates) preferences.lock
// in it and takes the lock without waiting. InUse when another handle holds
// the lock; Io when the folder or the file cannot be made or opened, or the
// lock call itself fails.
std::expected<PreferencesStore, PreferencesError> open_preferences_store(
    const std::filesystem::path& config_folder);

// The start-up form: without `restarted` it is open_preferences_store(); with
// it, InUse is tried again every restart_lock_pause until restart_lock_wait
// has passed since the first try. Any other error ends it at once.
std::expected<PreferencesStore, PreferencesError> acquire_preferences_store(
    const std::filesystem::path& config_folder, bool restarted, platform::MonotonicClock& clock,
    platform::Sleeper& sleeper);

// Reads preferences.json whole (no size limit). A missing file gives the
// defaults; another open or read failure Io; a file that is not a valid record
// Json; a schema other than 1 Schema.
std::expected<Preferences, PreferencesError> load_preferences(const std::filesystem::path& path);

// The file's exact text: two-space indent, one key per line, one final line
// feed. Json when dev_game_path is not Unicode.
std::expected<std::string, PreferencesError> serialize_preferences(const Preferences& preferences);

// Replaces preferences.json through a temporary file in its folder, flushed to
// disk before the move. Schema (nothing written) when schema is not 1; Io with
// "preferences path has no parent" for a path without a folder part.
std::expected<void, PreferencesError> write_preferences_file(const std::filesystem::path& path,
                                                             const Preferences& preferences);

// The UI language of an operating-system locale tag ("en-US", "FR_fr",
// "es.UTF-8"): the part before the first '-', '_' or '.' must be exactly two
// bytes and name en, es or fr in any ASCII case.
std::optional<Language> language_for_locale(std::string_view locale_tag);

// The graphics API with exactly this wire name (case-sensitive), if any.
std::optional<GraphicsApi> graphics_api_by_name(std::string_view name);
// The first of `candidates` whose wire name is exactly `name`.
std::optional<GraphicsApi> graphics_api_by_name(std::span<const GraphicsApi> candidates,
                                                std::string_view name);

}  // namespace tavrin::core
