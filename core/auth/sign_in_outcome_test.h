// Short texts for what a sign-in ended with, so tests compare one string.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/auth/tokens.h"
#include "core/net/form_urlencoded.h"

namespace tavrin::core::auth {

// "session <display name>", or the error's debug form.
inline std::string outcome_of(const std::expected<AccountSession, AuthError>& outcome) {
  return outcome ? "session " + outcome->display_name : outcome.error().debug();
}

inline std::vector<std::string> names_of(const std::vector<FormField>& form) {
  std::vector<std::string> names;
  for (const FormField& field : form) names.push_back(field.name);
  return names;
}

}  // namespace tavrin::core::auth
