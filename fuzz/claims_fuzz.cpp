// What comes from the identity service and the player's own files: token
// claims and account flags, ID-token answers, stored accounts and
// preferences, and the log filter directives.
#include <cstdint>

#include "core/auth/account_flags.h"
#include "core/auth/account_records.h"
#include "core/game/preferences.h"
#include "core/json/record.h"
#include "fuzz/fuzz_check.h"
#include "launcher/services/log_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace auth = tavrin::core::auth;
  const std::string_view input = tavrin::fuzz::as_text(data, size);
  (void)auth::account_flags_from_token(input);
  (void)tavrin::core::parse_id_claims(input);
  (void)tavrin::core::parse_id_token_fields(input);
  (void)tavrin::core::parse_stored_accounts(input);
  (void)tavrin::core::parse_profile_record(input);
  if (auto preferences = tavrin::core::json::from_json<tavrin::core::Preferences>(input)) {
    // What the file writer writes reads back as the same preferences.
    if (auto text = tavrin::core::serialize_preferences(*preferences)) {
      auto again = tavrin::core::json::from_json<tavrin::core::Preferences>(*text);
      tavrin::fuzz::check(again.has_value() && *again == *preferences,
                          "preferences written back read the same");
    }
  }
  if (auto filter = tavrin::launcher::services::LogFilter::parse(input)) {
    const std::string_view target = input.substr(0, input.find('='));
    (void)filter->passes(tavrin::core::Level::Trace, target);
    (void)filter->max_level();
  }
  return 0;
}
