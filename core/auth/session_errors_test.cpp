/*
 * Pins the exact wording of the start and sign-in errors and which of them expose an underlying
 * error. The start errors run through a table, since they differ only in text. The sign-in errors
 * are built one by one, because each wraps something different and source() has to be compared
 * with the wrapped object itself.
 */
#include "core/auth/session_errors.h"

#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

TEST(SessionErrors, StartErrorsHaveTheirTextsAndNoSource) {
  const std::pair<StartError, const char*> rows[] = {
      {StartError::AccountBusy{}, "An account change is in progress. Start the game again"},
      {StartError::AccountChanged{}, "The account changed. Start the game again"},
      {StartError::SignInRequired{"Ann"}, "Sign in as Ann again to play"},
      {StartError::Quitting{}, "The launcher is quitting"},
      {StartError::Closing{}, "This account's previous game is still closing"},
  };
  for (const auto& [error, text] : rows) {
    EXPECT_EQ(error.text(), text);
    EXPECT_EQ(error.source(), nullptr);
  }
  EXPECT_EQ(StartError(StartError::Closing{}).debug(), "Closing(StillClosing)");
  EXPECT_EQ(StartError(StartError::SignInRequired{"Ann"}).debug(), "SignInRequired(\"Ann\")");
}

TEST(SessionErrors, OnlyAWindowFailureNamesASource) {
  // Takes the converting constructor from AuthError, so callers need not name the Auth
  // alternative.
  const SignInError auth = AuthError(AuthError::Rejected{"invalid_grant"});
  EXPECT_EQ(auth.text(), "Sign-in was rejected: invalid_grant");
  EXPECT_EQ(auth.source(), nullptr);

  const SignInError busy = SignInError::AlreadySignedIn{"Ann"};
  EXPECT_EQ(busy.text(), "Ann is already signed in; close its games first");
  EXPECT_EQ(busy.source(), nullptr);

  const auto window = std::make_shared<platform::OsError>(platform::ErrorKind::Other, "no display");
  const SignInError failed = SignInError::Window{window};
  EXPECT_EQ(failed.text(), "Could not open sign-in window: no display");
  // Compares addresses: source() must hand out the shared window error itself, not a copy.
  EXPECT_EQ(failed.source(), window.get());
  EXPECT_EQ(failed.debug(), "Window(" + window->debug() + ")");
}

}  // namespace
}  // namespace tavrin::core
