// Error values as the player reads them.
//
// Errors travel as typed values and become text only in the views: these
// functions turn any error into the LocalizedText of its errors.ftl message,
// with its arguments. An error of a type without a message never stays blank:
// it becomes "error-other" with the error's English text as the detail.
// Arguments carry the system's or a server's own words unchanged.
#pragma once

#include <optional>
#include <string>

#include "launcher/i18n/localization.h"
#include "platform/error.h"

namespace tavrin::launcher::i18n {

// The message of an error of a type the launcher knows (AuthError,
// AccountsError, InstallError, ServiceError, PreferencesError, StartError,
// SignInError, RefreshTrouble), none for any other. Errors wrapped inside a
// variant are mapped by their own type's rule.
std::optional<LocalizedText> error_message(const platform::Error& error);

// "error-other" with `detail` = the error's own English text (not its causes).
LocalizedText error_other_message(const platform::Error& error);

// error_message, else error_other_message.
LocalizedText describe_error(const platform::Error& error);

// The message of the first error along the chain of sources, from the top,
// that has one; else error_other_message of the top error. For errors that
// came through layers adding context.
LocalizedText describe_error_chain(const platform::Error& error);

// The value with exactly one decimal (or `decimals`) and no grouping; the
// decimal sign is "." in English and "," in the other languages. 5.36 gives
// "5.4" or "5,4".
std::string format_decimal(double value, int decimals = 1);

}  // namespace tavrin::launcher::i18n
