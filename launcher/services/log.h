// The launcher's log module: its targets, the plain one-line INFO call, the
// hiding of the user's home folder in texts that reach the log or leave the
// machine (panic messages, crash reports, relayed output lines), and the one
// cleaning of every text the launcher did not write itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/events/events.h"

namespace tavrin::bugreport {
struct RedactCarry;
}  // namespace tavrin::bugreport

namespace tavrin::launcher::services {

inline constexpr core::StaticText log_target = "tavrin_start::services::log";
inline constexpr core::StaticText telemetry_target = "tavrin_start::services::telemetry";

// One INFO event under log_target with the formatted message and no fields.
// Nothing is formatted when no sink takes INFO there.
template <typename... Args>
void log_info(fmt::format_string<Args...> format, Args&&... args) {
  core::log_event(core::Level::Info, log_target, format, std::forward<Args>(args)...);
}

// Replaces every occurrence of the user's home folder by "~": the folders of
// HOME, then USERPROFILE (read at the call), then the build machine's home
// folder (source locations in panic messages begin with it), each as given
// and with its backslashes turned into slashes. Unset, empty or non-UTF-8
// values are skipped, and so is a folder that is only separators (a root),
// which would otherwise eat every slash. Matching is exact here; the Windows
// twin ignores ASCII case, as its paths do.
std::string redact_home_paths(std::string_view text);

// A text the launcher did not write itself (Qt's messages, a game's output,
// the log read back for a report), before it is logged, exported or
// attached: its credentials hidden (bugreport::redact_tokens), its e-mail
// addresses masked, then the home folder hidden as above. `carry` joins it
// to the texts of the same source before it, line by line: a key that ended
// the previous one hides the first value of this one. Without it a key at
// the end hides nothing further.
std::string redact_foreign_text(std::string_view text, bugreport::RedactCarry* carry = nullptr);

namespace detail {
// Every occurrence of `folder` in `text`, left to right without overlaps,
// replaced by "~" (platform twin: exact on Linux).
std::string replace_home_folder(std::string_view text, std::string_view folder);
}  // namespace detail

}  // namespace tavrin::launcher::services
