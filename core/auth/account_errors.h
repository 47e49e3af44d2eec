// Errors of sign-in, stored accounts, preferences and the background token
// refresh of a running game. Same pattern as install_errors.h.
#pragma once

#include <string>
#include <variant>

#include "core/json/json_error.h"
#include "platform/error.h"
#include "platform/os_error.h"

namespace tavrin::core {

// The identity service and the sign-in flows. No variant has a source.
class AuthError final : public platform::VariantError<AuthError> {
 public:
  struct UnsafeIssuer {};
  struct Network {};
  struct Listen {};
  struct Denied {};
  struct TimedOut {};
  struct Rejected {
    std::string reason;  // the service's reason, e.g. "invalid_grant"
  };
  struct Invalid {};
  struct Expired {};
  using Variant = std::variant<UnsafeIssuer, Network, Listen, Denied, TimedOut, Rejected, Invalid, Expired>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> AuthError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// accounts.json and the credential store.
class AccountsError final : public platform::VariantError<AccountsError> {
 public:
  struct Io {
    platform::OsError error;
  };
  struct Json {
    json::JsonError error;
  };
  struct CredentialStore {
    std::string reason;  // the credential store's own message
  };
  struct Missing {};
  struct NoRefreshToken {};
  struct Auth {
    AuthError error;
  };
  struct Revoke {
    AuthError error;
  };
  using Variant = std::variant<Io, Json, CredentialStore, Missing, NoRefreshToken, Auth, Revoke>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> AccountsError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// preferences.json and its single-instance lock.
class PreferencesError final : public platform::VariantError<PreferencesError> {
 public:
  struct Io {
    platform::OsError error;
  };
  struct Json {
    json::JsonError error;
  };
  struct Schema {};
  struct InUse {};
  using Variant = std::variant<Io, Json, Schema, InUse>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> PreferencesError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// Problems of a running game's token refresh, forwarded to the views.
// No variant has a source; the inner error's text is part of the text.
class RefreshTrouble final : public platform::VariantError<RefreshTrouble> {
 public:
  struct Thread {
    platform::OsError error;  // the refresh thread could not be started
  };
  struct Jitter {
    platform::OsError error;  // the OS random source failed
  };
  struct Refresh {
    AuthError error;
  };
  struct NotSaved {
    AccountsError error;
  };
  using Variant = std::variant<Thread, Jitter, Refresh, NotSaved>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> RefreshTrouble(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

}  // namespace tavrin::core
