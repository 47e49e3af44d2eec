// Why a game launch failed: the installed game could not be started, the
// account's first token refresh failed, the start was refused, or the
// launch's own threads or pipe could not be made. The wrapper takes the
// wrapped error's text, and names that error as its source, so a walk along
// the chain (describe_error_chain) meets the inner error itself and the views
// describe it exactly as they would on its own.
#pragma once

#include <string>
#include <variant>

#include "core/auth/account_errors.h"
#include "core/auth/session_errors.h"
#include "core/base/install_errors.h"
#include "platform/error.h"
#include "platform/os_error.h"

namespace tavrin::core::game {

class LaunchError final : public platform::VariantError<LaunchError> {
 public:
  struct Install {
    InstallError error;
  };
  struct Auth {
    AuthError error;
  };
  struct Start {
    StartError error;
  };
  struct Io {
    platform::OsError error;
  };
  using Variant = std::variant<Install, Auth, Start, Io>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> LaunchError(T&& v) : value_(std::forward<T>(v)) {}
  LaunchError(InstallError e) : value_(Install{std::move(e)}) {}
  LaunchError(AuthError e) : value_(Auth{std::move(e)}) {}
  LaunchError(StartError e) : value_(Start{std::move(e)}) {}
  LaunchError(platform::OsError e) : value_(Io{std::move(e)}) {}
  const Variant& value() const { return value_; }

  // The wrapped error itself.
  const platform::Error& inner() const;

  std::string text() const override { return inner().text(); }
  const Error* source() const override { return &inner(); }
  std::string debug() const override;

 private:
  Variant value_;
};

}  // namespace tavrin::core::game
