/*
 * Turns the player's settings into JSON text and back, and takes the lock that keeps a second
 * launcher out. Start-up goes through acquire_preferences_store(), which repeats
 * open_preferences_store() while the lock is busy; loading and saving take a plain path and do not
 * check that the lock is held. The enum tables and the record drive both directions of the
 * conversion, and the lookups by name compare against the same tables.
 */
#include "core/game/preferences.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/json/record.h"
#include "platform/ascii.h"
#include "platform/checkpoint.h"
#include "platform/file_ops.h"

namespace tavrin::core {

using platform::ErrorKind;
using platform::OsError;

const json::Enum<Language>& json_enum(json::Tag<Language>) {
  // wire_name() indexes these names by the enumerator's value, so they must stand in the order of
  // the enum: Language::Es is 1 and gives "es".
  static const json::Enum<Language> e{"Language", {"en", "es", "fr"}};
  return e;
}

const json::Enum<Scene>& json_enum(json::Tag<Scene>) {
  static const json::Enum<Scene> e{"Scene", {"dusk", "moonlit"}};
  return e;
}

const json::Enum<GraphicsApi>& json_enum(json::Tag<GraphicsApi>) {
  static const json::Enum<GraphicsApi> e{"GraphicsApi", {"dx12", "vulkan", "metal"}};
  return e;
}

std::string_view wire_name(Language language) {
  return json_enum(json::Tag<Language>{}).names[static_cast<std::size_t>(language)];
}

std::string_view wire_name(Scene scene) {
  return json_enum(json::Tag<Scene>{}).names[static_cast<std::size_t>(scene)];
}

std::string_view wire_name(GraphicsApi api) {
  return json_enum(json::Tag<GraphicsApi>{}).names[static_cast<std::size_t>(api)];
}

const json::Record<Preferences>& json_record(json::Tag<Preferences>) {
  using P = Preferences;
  // The order here is the order of the keys in the file, and also the meaning of each position
  // when the record is given as a JSON array.
  static const json::Record<P> record{
      .name = "Preferences",
      .fields = {json::optional<&P::schema>("schema"), json::optional<&P::selected_server>("selected_server"),
                 json::optional<&P::scene>("scene"), json::optional<&P::show_character>("show_character"),
                 json::optional<&P::restart_after_update>("restart_after_update"),
                 json::optional<&P::auto_update>("auto_update"),
                 json::optional<&P::parallel_downloads>("parallel_downloads"),
                 json::optional<&P::dev_game_path>("dev_game_path"), json::optional<&P::language>("language"),
                 json::optional<&P::graphics_api>("graphics_api")},
      .unknown_keys = json::UnknownKeys::Ignore,
  };
  return record;
}

std::expected<PreferencesStore, PreferencesError> open_preferences_store(
    const std::filesystem::path& config_folder) {
  if (auto made = platform::create_dir_all(config_folder); !made) {
    return std::unexpected(PreferencesError::Io{std::move(made.error())});
  }
  // The file stays behind after a run, so its existence says nothing; the lock taken on it below
  // is what shows a running launcher.
  auto file = platform::File::open(config_folder / preferences_lock_file_name,
                                   {.read = true, .write = true, .create = true});
  if (!file) return std::unexpected(PreferencesError::Io{std::move(file.error())});
  auto lock = platform::try_lock_file(std::move(*file), platform::LockMode::Exclusive);
  // Only a lock held elsewhere means another launcher; a lock call that fails
  // for another reason (no locks on this file system, an I/O error) says so.
  if (!lock) return std::unexpected(PreferencesError::Io{std::move(lock.error())});
  if (!lock->has_value()) return std::unexpected(PreferencesError::InUse{});
  // The first * opens the result, the second the optional inside it. Moving the lock into the
  // store keeps it held for as long as the store lives.
  return PreferencesStore(config_folder / preferences_file_name, std::move(**lock));
}

std::expected<PreferencesStore, PreferencesError> acquire_preferences_store(
    const std::filesystem::path& config_folder, bool restarted, platform::MonotonicClock& clock,
    platform::Sleeper& sleeper) {
  // Fixed once, before the first try, so the time spent in the tries counts against the wait too.
  const platform::SteadyTime deadline = clock.steady_now() + restart_lock_wait;
  for (;;) {
    auto store = open_preferences_store(config_folder);
    if (store || !restarted || !store.error().is<PreferencesError::InUse>()) return store;
    // Looked at after a try, so one more try is made once the deadline is reached: with tries that
    // take no time, they fall at 0, 0.1 and so on up to 15.0 seconds.
    if (clock.steady_now() >= deadline) return store;
    sleeper.sleep_for(restart_lock_pause);
  }
}

std::expected<Preferences, PreferencesError> load_preferences(const std::filesystem::path& path) {
  auto file = platform::File::open(path, {.read = true});
  if (!file) {
    // Other failures must not pass for defaults, since a later save would then replace settings
    // that still exist.
    if (file.error().kind() == ErrorKind::NotFound) return Preferences{};
    return std::unexpected(PreferencesError::Io{std::move(file.error())});
  }
  std::string text;
  std::vector<std::byte> buffer(64 * 1024);
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return std::unexpected(PreferencesError::Io{std::move(n.error())});
    if (*n == 0) break;
    // A read may fill just part of the buffer, so *n bytes are taken, not the buffer's size.
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  auto preferences = json::from_json<Preferences>(text);
  if (!preferences) return std::unexpected(PreferencesError::Json{std::move(preferences.error())});
  // A file without the key keeps the default 1 and passes. The check follows the parse, so a file
  // of another schema that does not fit the record reports Json instead.
  if (preferences->schema != preferences_schema) return std::unexpected(PreferencesError::Schema{});
  return std::move(*preferences);
}

std::expected<std::string, PreferencesError> serialize_preferences(const Preferences& preferences) {
  auto text = json::try_to_json(preferences, json::Layout::Pretty);
  if (!text) return std::unexpected(PreferencesError::Json{std::move(text.error())});
  return std::move(*text);
}

std::expected<void, PreferencesError> write_preferences_file(const std::filesystem::path& path,
                                                             const Preferences& preferences) {
  if (preferences.schema != preferences_schema) return std::unexpected(PreferencesError::Schema{});
  // "" and "/" stop here; a bare "preferences.json" has a file name and goes on.
  if (!path.has_filename()) {
    return std::unexpected(
        PreferencesError::Io{OsError(ErrorKind::InvalidInput, "preferences path has no parent")});
  }
  // Made before the temporary file, so settings that cannot be written as JSON never touch the
  // disk.
  auto text = serialize_preferences(preferences);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto failed = [](OsError error) { return std::unexpected(PreferencesError::Io{std::move(error)}); };
  // The temporary file goes into the target's own folder because a rename cannot cross file
  // systems. A bare name has an empty parent, which becomes the current folder.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  auto temp = platform::TempFile::create_in(folder);
  if (!temp) return failed(std::move(temp.error()));
  // Any early return drops `temp`, which deletes it: the file is untouched.
  if (auto written = temp->file().write_all(*text); !written) return failed(std::move(written.error()));
  // Must come before the move: otherwise a crash could leave the new file in place without its
  // content.
  if (auto synced = temp->file().sync_all(); !synced) return failed(std::move(synced.error()));
  // Closed before the move because Windows can refuse to rename a file that is still open.
  if (auto closed = temp->close(); !closed) return failed(std::move(closed.error()));
  // Where a test holds the write, as a slow disk would, with the new
  // content written beside the file and not yet in its place.
  platform::checkpoint("preferences.written");
  if (auto replaced = platform::replace_file(temp->path(), path); !replaced) {
    return failed(std::move(replaced.error()));
  }
  return {};
}

std::optional<Language> language_for_locale(std::string_view locale_tag) {
  // Without a separator find_first_of() gives npos and the whole tag is taken: "Es" stays "Es",
  // "en-US" gives "en", "-en" gives an empty part.
  const std::string_view primary = locale_tag.substr(0, locale_tag.find_first_of("-_."));
  // Also guards the two index reads below.
  if (primary.size() != 2) return std::nullopt;
  const std::array<char, 2> lower{platform::ascii_lower(primary[0]), platform::ascii_lower(primary[1])};
  const std::string_view code(lower.data(), lower.size());
  // A new language has to be added to this list as well as to the enum and its names.
  for (Language language : {Language::En, Language::Es, Language::Fr}) {
    if (wire_name(language) == code) return language;
  }
  return std::nullopt;
}

std::optional<GraphicsApi> graphics_api_by_name(std::string_view name) {
  // Listed by hand, so a new enumerator is not found by name until it is added here.
  static constexpr GraphicsApi all[] = {GraphicsApi::Dx12, GraphicsApi::Vulkan, GraphicsApi::Metal};
  return graphics_api_by_name(all, name);
}

std::optional<GraphicsApi> graphics_api_by_name(std::span<const GraphicsApi> candidates,
                                                std::string_view name) {
  for (GraphicsApi api : candidates) {
    if (wire_name(api) == name) return api;
  }
  return std::nullopt;
}

}  // namespace tavrin::core
