#include "core/game/account_link.h"

namespace tavrin::core::game {

std::expected<AccountSession, AuthError> StoredAccountLink::refresh_tokens(const AccountSession& session,
                                                                           std::stop_token cancel) {
  // A session without a refresh token has nothing to present; the broker
  // never asks for one, and the service would refuse it as a bad request.
  if (!session.refresh_token) return std::unexpected(AuthError::Invalid{});
  return refreshes_->refresh(client_, session.subject, session.display_name, *session.refresh_token, clock_,
                             std::move(cancel));
}

std::optional<AccountsError> StoredAccountLink::store_account(const AccountSession& session) {
  auto stored = auth::store_account(*store_, session, clock_);
  if (!stored) return std::move(stored.error());
  return std::nullopt;
}

std::expected<void, AccountsError> StoredAccountLink::forget_account(const std::string& subject) {
  return auth::forget_account(*store_, subject);
}

ResolvedFlags StoredAccountLink::account_flags_from_token(std::string_view access_token) {
  return auth::account_flags_from_token(access_token);
}

std::expected<void, AuthError> StoredAccountLink::revoke_refresh_token(const std::string& refresh_token) {
  return auth::revoke_refresh_token(client_, refresh_token);
}

}  // namespace tavrin::core::game
