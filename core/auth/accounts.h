// The accounts remembered on this computer, so the player can switch between
// them and come back without a browser: subject, display name and time of
// last use in accounts.json (most recently used first, one entry per
// subject), and each account's refresh token in the credential store
// (service "com.tavrin.start", user name the subject).
//
// Guarantees:
// - The refresh token lives only in the credential store, never in a file.
// - A corrupt accounts.json is never overwritten: every change fails with
//   Json and leaves the file as it was. It is read and checked before a
//   refresh token is written, so storing into it leaves no orphan secret.
// - A secret that cannot be written takes the account out of accounts.json,
//   so a listed account never silently lacks its secret for that reason.
// - Every read-modify-write of accounts.json runs under one process-wide lock
//   and replaces the file whole (temporary file, flush, rename); a second
//   launcher never runs for the same user, so no lock reaches further.
// - E-mail addresses in display names are masked when written and again
//   whenever the file is read; a name read back is one line without
//   direction overrides (core::one_line_text), whatever the file holds.
// - A saved account whose secret is gone, or whose refresh token the service
//   rejects, is forgotten by resume_account.
// Every operation blocks on the disk, the credential store or the network:
// run them on background tasks, never on the GUI thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/account_errors.h"
#include "core/auth/account_records.h"
#include "core/auth/auth_client.h"
#include "core/auth/tokens.h"
#include "platform/clock.h"
#include "platform/credential_store.h"

namespace tavrin::core::auth {

// The credential store's service name of every refresh token.
inline constexpr std::string_view credential_service = "com.tavrin.start";

// Where accounts are kept: accounts.json (its path fixed at start-up) and
// the credential store. Also tells the refresh coordinator which refresh
// token an account has saved.
class AccountsStore final : public StoredRefreshTokens {
 public:
  explicit AccountsStore(
      std::filesystem::path accounts_path,
      std::shared_ptr<const platform::LazyCredentialStore> credentials = platform::system_credential_store())
      : accounts_path_(std::move(accounts_path)), credentials_(std::move(credentials)) {}

  const std::filesystem::path& accounts_path() const { return accounts_path_; }
  const platform::LazyCredentialStore& credentials() const { return *credentials_; }

  std::optional<std::string> stored_refresh_token(std::string_view subject) const override;

 private:
  std::filesystem::path accounts_path_;
  std::shared_ptr<const platform::LazyCredentialStore> credentials_;
};

// The credential entry of an account; CredentialStore with the store's
// message when the store cannot be made.
std::expected<platform::CredentialEntry, AccountsError> credential_entry(const AccountsStore& store,
                                                                         std::string_view subject);

// The saved accounts in file order, names masked and on one line. A missing file is an empty
// list; Io when it cannot be opened or read; Json when it is not an array of
// accounts. Takes no lock: a reader sees the old or the new file.
std::expected<std::vector<StoredAccount>, AccountsError> load_accounts(const std::filesystem::path& path);
// Replaces accounts.json whole, creating its folder; Io on any failure
// ("accounts path has no parent" for a path without a folder).
std::expected<void, AccountsError> save_accounts(const std::filesystem::path& path,
                                                 const std::vector<StoredAccount>& accounts);
// Drops every entry of the subject (under the lock); the file is written
// even when nothing was dropped. Nothing is written when it cannot be read.
std::expected<void, AccountsError> remove_stored_account(const std::filesystem::path& path,
                                                         std::string_view subject);
// Puts the entries back in `order` (subjects), each as it is (under the
// lock), so start-up signs in the account that was first then; entries of
// subjects not in `order` follow in their order. Nothing is written when the
// order holds already; nor when the file cannot be read, whose error is the
// outcome.
std::expected<void, AccountsError> restore_account_order(const std::filesystem::path& path,
                                                         std::span<const std::string> order);

// Saves a fresh or refreshed sign-in: refresh token to the credential store,
// then the account at the front of accounts.json with `last_used` now.
// NoRefreshToken (nothing touched); the load's Io or Json (nothing written);
// CredentialStore (the account also removed from the file); or the save's
// failure (the secret stays written and is replaced or removed by the next
// store or forget of that subject). The caller keeps the session whatever
// the outcome. `last_used` comes from the wall clock, never a cancellable
// one: a cancelled clock reads as the far future.
std::expected<void, AccountsError> store_account(const AccountsStore& store, const AccountSession& session,
                                                 const platform::WallClock& clock);

// Deletes the account's secret and its accounts.json entry. The removal runs
// even when the credential store fails; that failure is then the outcome.
std::expected<void, AccountsError> forget_account(const AccountsStore& store, std::string_view subject);

struct ResumedAccount {
  AccountSession session;
  // Why the new session could not be saved, when it could not.
  std::optional<AccountsError> warning;
};

// Signs a saved account in again with its stored refresh token, through the
// coordinator, and saves the new session. Missing when no secret is stored
// and Auth(Expired) when the service rejects it: in both cases the account
// is forgotten first. CredentialStore and any other Auth failure keep it.
std::expected<ResumedAccount, AccountsError> resume_account(const AccountsStore& store,
                                                            const AuthClient& client,
                                                            RefreshCoordinator& refreshes,
                                                            const StoredAccount& account,
                                                            platform::Clock& clock);

// Revokes the session's refresh token (when it has one), then forgets the
// account whatever the revocation said. The forgetting's failure wins over
// a failed revocation, which is reported as Revoke: the account is signed
// out on this computer all the same.
std::expected<void, AccountsError> sign_out_account(const AccountsStore& store, const AuthClient& client,
                                                    const AccountSession& session);

}  // namespace tavrin::core::auth
