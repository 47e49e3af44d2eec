/*
 * Turns the refusals of a game start and the failures of a sign-in into two strings each: text()
 * for the user and debug() for logs and tests. Each method visits the variant with one lambda per
 * alternative, so adding an alternative without a lambda for it stops the build. Wrapped errors
 * supply their own text, and only a window failure passes on a source.
 */
#include "core/auth/session_errors.h"

#include "platform/debug_format.h"

namespace tavrin::core {

using platform::debug_tuple;
using platform::Overloaded;

// ---- StartError

std::string StartError::text() const {
  // std::visit needs the same return type from every lambda, so those that return a literal spell
  // out std::string.
  return std::visit(
      Overloaded{
          [](const AccountBusy&) -> std::string {
            return "An account change is in progress. Start the game again";
          },
          [](const AccountChanged&) -> std::string { return "The account changed. Start the game again"; },
          [](const SignInRequired& v) { return "Sign in as " + v.name + " again to play"; },
          [](const Quitting&) -> std::string { return "The launcher is quitting"; },
          [](const Closing&) -> std::string { return "This account's previous game is still closing"; },
      },
      value_);
}

// Closing has a single possible reason, so its inner name is written as a constant.
std::string StartError::debug() const {
  return std::visit(Overloaded{
                        [](const AccountBusy&) -> std::string { return "AccountBusy"; },
                        [](const AccountChanged&) -> std::string { return "AccountChanged"; },
                        [](const SignInRequired& v) { return debug_tuple("SignInRequired", v.name); },
                        [](const Quitting&) -> std::string { return "Quitting"; },
                        [](const Closing&) -> std::string { return "Closing(StillClosing)"; },
                    },
                    value_);
}

// ---- SignInError

std::string SignInError::text() const {
  return std::visit(
      Overloaded{
          [](const Auth& v) { return v.error.text(); },
          [](const AlreadySignedIn& v) { return v.name + " is already signed in; close its games first"; },
          [](const Window& v) {
            // With a null pointer the message ends after the colon, so text() works even then.
            return "Could not open sign-in window: " + (v.error ? v.error->text() : std::string());
          },
      },
      value_);
}

// The pointer is borrowed: it stays valid only while some owner keeps the shared window error
// alive. The other alternatives give nullptr.
const platform::Error* SignInError::source() const {
  const auto* window = get<Window>();
  return window ? window->error.get() : nullptr;
}

std::string SignInError::debug() const {
  return std::visit(Overloaded{
                        [](const Auth& v) { return debug_tuple("Auth", v.error); },
                        [](const AlreadySignedIn& v) { return debug_tuple("AlreadySignedIn", v.name); },
                        [](const Window& v) {
                          // Matches the null check in text(), printing "Window(None)" when there
                          // is no inner error.
                          return v.error ? debug_tuple("Window", *v.error) : std::string("Window(None)");
                        },
                    },
                    value_);
}

}  // namespace tavrin::core
