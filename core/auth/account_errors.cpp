/*
 * Turns the errors of sign-in, stored accounts, preferences and token refresh into text: text()
 * gives a message for the user, debug() the variant's name with its payload. Both pick their
 * branch by the alternative held in value_, and texts nest, so a RefreshTrouble can contain an
 * AccountsError's text, which can contain an AuthError's. source() hands out the underlying error
 * only for Io and Json, whose own messages leave the detail out. The visits have no catch-all
 * branch, so a new alternative does not compile until it gets one.
 */
#include "core/auth/account_errors.h"

#include "platform/debug_format.h"

namespace tavrin::core {

using platform::debug_tuple;
using platform::DebugRecord;
using platform::Overloaded;

// ---- AuthError

std::string AuthError::text() const {
  // std::visit needs the same return type from each branch. The literals would give const char*
  // while Rejected gives std::string, hence the spelled-out return types.
  return std::visit(
      Overloaded{
          [](const UnsafeIssuer&) -> std::string {
            return "Sign-in service address must use HTTPS without credentials or fragments";
          },
          [](const Network&) -> std::string { return "Sign-in request failed; check connection and retry"; },
          [](const Listen&) -> std::string { return "Could not open the local sign-in listener"; },
          [](const Denied&) -> std::string { return "Sign-in was denied"; },
          [](const TimedOut&) -> std::string { return "Sign-in timed out"; },
          [](const Rejected& v) { return "Sign-in was rejected: " + v.reason; },
          [](const Invalid&) -> std::string { return "Sign-in response did not match the request"; },
          [](const Expired&) -> std::string { return "Saved sign-in expired; sign in again"; },
      },
      value_);
}

std::string AuthError::debug() const {
  // Indexed by value_.index(), so the names must stand in the order of AuthError::Variant: Denied
  // is alternative 3 and names[3]. The compiler does not check this; a new alternative needs its
  // name at the same position.
  static constexpr const char* names[] = {"UnsafeIssuer", "Network",  "Listen",  "Denied",
                                          "TimedOut",     "Rejected", "Invalid", "Expired"};
  // Rejected is the one alternative with a payload and returns here. Its entry in the table is
  // still needed to keep Invalid at 6 and Expired at 7.
  if (const auto* rejected = get<Rejected>()) return debug_tuple("Rejected", rejected->reason);
  return names[value_.index()];
}

// ---- AccountsError

std::string AccountsError::text() const {
  // Auth passes the inner text on unchanged, while Revoke puts a sentence before it, because the
  // local sign-out did happen and only the revocation failed. Io and Json stay general; their
  // detail is reached through source().
  return std::visit(
      Overloaded{
          [](const Io&) -> std::string { return "Could not access launcher accounts"; },
          [](const Json&) -> std::string {
            return "Launcher accounts are invalid; existing file was preserved";
          },
          [](const CredentialStore& v) { return "Secure credential storage is unavailable: " + v.reason; },
          [](const Missing&) -> std::string {
            return "Saved sign-in is missing from secure credential storage; sign in again";
          },
          [](const NoRefreshToken&) -> std::string { return "The sign-in service issued no refresh token"; },
          [](const Auth& v) { return v.error.text(); },
          [](const Revoke& v) {
            return "Signed out here, but the sign-in service could not revoke the token: " + v.error.text();
          },
      },
      value_);
}

// The pointer leads into value_, so it is good only as long as this error lives and is not
// assigned to. Auth and Revoke hold an error too but give null: their text already contains it,
// and a caller printing the chain would show it twice.
const platform::Error* AccountsError::source() const {
  if (const auto* io = get<Io>()) return &io->error;
  if (const auto* json = get<Json>()) return &json->error;
  return nullptr;
}

// Payloads print through their own debug form, so a Revoke holding Denied gives "Revoke(Denied)".
std::string AccountsError::debug() const {
  return std::visit(Overloaded{
                        [](const Io& v) { return debug_tuple("Io", v.error); },
                        [](const Json& v) { return debug_tuple("Json", v.error); },
                        [](const CredentialStore& v) { return debug_tuple("CredentialStore", v.reason); },
                        [](const Missing&) -> std::string { return "Missing"; },
                        [](const NoRefreshToken&) -> std::string { return "NoRefreshToken"; },
                        [](const Auth& v) { return debug_tuple("Auth", v.error); },
                        [](const Revoke& v) { return debug_tuple("Revoke", v.error); },
                    },
                    value_);
}

// ---- PreferencesError

std::string PreferencesError::text() const {
  // Each branch returns a literal, so the visit yields const char* and the string is built once on
  // return. A branch that returns std::string would force explicit return types on the others, as
  // in AuthError::text().
  return std::visit(
      Overloaded{
          [](const Io&) { return "Could not access launcher preferences"; },
          [](const Json&) { return "Launcher preferences are invalid; existing file was preserved"; },
          [](const Schema&) { return "Launcher preferences require a newer launcher"; },
          [](const InUse&) { return "Another launcher is already using these preferences"; },
      },
      value_);
}

// Null for Schema and InUse, which hold no error. Otherwise the pointer has the same lifetime as
// in AccountsError::source().
const platform::Error* PreferencesError::source() const {
  if (const auto* io = get<Io>()) return &io->error;
  if (const auto* json = get<Json>()) return &json->error;
  return nullptr;
}

std::string PreferencesError::debug() const {
  return std::visit(Overloaded{
                        [](const Io& v) { return debug_tuple("Io", v.error); },
                        [](const Json& v) { return debug_tuple("Json", v.error); },
                        [](const Schema&) -> std::string { return "Schema"; },
                        [](const InUse&) -> std::string { return "InUse"; },
                    },
                    value_);
}

// ---- RefreshTrouble

std::string RefreshTrouble::text() const {
  // Concatenation makes each branch a std::string. The sentences added after an inner text bring
  // their own full stop, so the fixed texts above must not end in one.
  return std::visit(
      Overloaded{
          [](const Thread& v) {
            return "Background token refresh could not start: " + v.error.text() +
                   ". Tokens refresh on request";
          },
          [](const Jitter& v) {
            return "Token refresh jitter randomness failed: " + v.error.text() + ". Using zero jitter";
          },
          [](const Refresh& v) { return "Token refresh failing: " + v.error.text(); },
          [](const NotSaved& v) { return v.error.text() + ". This sign-in lasts until the launcher closes"; },
      },
      value_);
}

// Each alternative carries an error, so there is no bare name here: NotSaved holding Missing
// prints as "NotSaved(Missing)".
std::string RefreshTrouble::debug() const {
  return std::visit(Overloaded{
                        [](const Thread& v) { return debug_tuple("Thread", v.error); },
                        [](const Jitter& v) { return debug_tuple("Jitter", v.error); },
                        [](const Refresh& v) { return debug_tuple("Refresh", v.error); },
                        [](const NotSaved& v) { return debug_tuple("NotSaved", v.error); },
                    },
                    value_);
}

}  // namespace tavrin::core
