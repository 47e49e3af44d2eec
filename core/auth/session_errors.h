// Refusals of a game start and failures of a sign-in attempt. The game
// session registry raises them in the core, the views raise the rest; the
// views show them through the error messages. Same pattern as
// install_errors.h.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "core/auth/account_errors.h"
#include "platform/error.h"

namespace tavrin::core {

// Why a game start was refused. No variant has a source.
class StartError final : public platform::VariantError<StartError> {
 public:
  struct AccountBusy {};
  struct AccountChanged {};
  struct SignInRequired {
    std::string name;  // the account's display name
  };
  struct Quitting {};
  // The account's previous game is still closing.
  struct StillClosing {};
  struct Closing {
    StillClosing reason;
  };
  using Variant = std::variant<AccountBusy, AccountChanged, SignInRequired, Quitting, Closing>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> StartError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// How a sign-in attempt failed. Only Window has a source: the window error.
class SignInError final : public platform::VariantError<SignInError> {
 public:
  struct Auth {
    AuthError error;
  };
  // A game of this account runs (or starts or closes), so the new sign-in
  // was not stored.
  struct AlreadySignedIn {
    std::string name;  // the account's display name
  };
  // The sign-in window could not be opened.
  struct Window {
    std::shared_ptr<const platform::Error> error;  // never null
  };
  using Variant = std::variant<Auth, AlreadySignedIn, Window>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> SignInError(T&& v) : value_(std::forward<T>(v)) {}
  SignInError(AuthError e) : value_(Auth{std::move(e)}) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

}  // namespace tavrin::core
