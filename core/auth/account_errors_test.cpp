/*
 * Pins the exact wording of nested error messages and which errors expose a source. A changed
 * sentence in the error texts has to be changed here as well.
 */
#include "core/auth/account_errors.h"

#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

TEST(AccountErrors, TextsEmbedInnerErrors) {
  EXPECT_EQ(AuthError(AuthError::Rejected{"invalid_grant"}).text(), "Sign-in was rejected: invalid_grant");
  // AuthError::Network converts to AuthError inside the braces, so the message passes through two
  // text() calls: the Revoke sentence, then the network one.
  EXPECT_EQ(AccountsError(AccountsError::Revoke{AuthError::Network{}}).text(),
            "Signed out here, but the sign-in service could not revoke the token: Sign-in request "
            "failed; check connection and retry");
  EXPECT_EQ(AccountsError(AccountsError::Auth{AuthError::Expired{}}).text(),
            "Saved sign-in expired; sign in again");
  EXPECT_EQ(RefreshTrouble(RefreshTrouble::NotSaved{AccountsError::Missing{}}).text(),
            "Saved sign-in is missing from secure credential storage; sign in again. This sign-in "
            "lasts until the launcher closes");
  EXPECT_EQ(AccountsError(AccountsError::CredentialStore{"no keyring"}).text(),
            "Secure credential storage is unavailable: no keyring");
}

TEST(AccountErrors, OnlyIoAndJsonHaveSources) {
  json::JsonError json(json::JsonError::Category::Syntax, "trailing characters", 1, 3);
  PreferencesError invalid = PreferencesError::Json{json};
  ASSERT_NE(invalid.source(), nullptr);
  EXPECT_EQ(invalid.source()->text(), "trailing characters at line 1 column 3");
  EXPECT_EQ(PreferencesError(PreferencesError::Schema{}).source(), nullptr);
  EXPECT_EQ(PreferencesError(PreferencesError::InUse{}).source(), nullptr);
  // Revoke does hold an AuthError, yet has no source, because text() already includes it.
  EXPECT_EQ(AccountsError(AccountsError::Revoke{AuthError::Denied{}}).source(), nullptr);
  EXPECT_EQ(AccountsError(AccountsError::Revoke{AuthError::Denied{}}).debug(), "Revoke(Denied)");
}

}  // namespace
}  // namespace tavrin::core
