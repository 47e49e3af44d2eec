/*
 * Cleans text in passes, each working on the previous one's output: credentials, then e-mail
 * addresses, then home folders, a step that redact_home_paths also offers alone.
 */
#include "launcher/services/log.h"

#include <algorithm>

#include "bugreport/redact.h"
#include "core/auth/email_mask.h"
#include "launcher/services/build_info.h"
#include "platform/environment.h"
#include "platform/utf8.h"

namespace tavrin::launcher::services {

std::string redact_home_paths(std::string_view text) {
  const std::string home = platform::environment_variable("HOME").value_or("");
  const std::string profile = platform::environment_variable("USERPROFILE").value_or("");
  // Views into home and profile, so both strings must outlive the loop.
  const std::string_view folders[] = {home, profile, build_home_folder()};
  std::string result(text);
  for (const std::string_view folder : folders) {
    if (folder.find_first_not_of("/\\") == std::string_view::npos || !platform::is_valid_utf8(folder))
      continue;
    result = detail::replace_home_folder(result, folder);
    std::string forward(folder);
    std::ranges::replace(forward, '\\', '/');
    // A folder without backslashes has no second spelling, so the repeat pass is skipped.
    if (forward != folder) result = detail::replace_home_folder(result, forward);
  }
  return result;
}

std::string redact_foreign_text(std::string_view text, bugreport::RedactCarry* carry) {
  // Starts fresh and is discarded on return, so separate calls cannot influence each other.
  bugreport::RedactCarry ends_here;
  const std::string hidden = bugreport::redact_tokens(text, carry != nullptr ? *carry : ends_here);
  return redact_home_paths(core::auth::mask_emails_in_text(hidden));
}

}  // namespace tavrin::launcher::services
