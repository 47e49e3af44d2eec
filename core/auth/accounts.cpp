/*
 * Keeps the list of remembered accounts in a JSON file and their refresh tokens in the credential
 * store, and keeps the two in step. Storing, forgetting, resuming and signing out are built from a
 * few steps: open the credential entry, read, write or delete the secret, then rewrite the list.
 * Changes to the list load the file, alter it in memory and save it whole under one mutex. That
 * mutex is not recursive, so an operation must release it before calling another that takes it.
 */
#include "core/auth/accounts.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <utility>

#include "core/auth/email_mask.h"
#include "core/base/display_text.h"
#include "platform/file_ops.h"

namespace tavrin::core::auth {
namespace {

using platform::ErrorKind;
using platform::OsError;

// Serialises every read-modify-write of accounts.json in this process.
std::mutex& accounts_lock() {
  static std::mutex lock;
  return lock;
}

// Keeps only the formatted message, so opening, reading, writing and deleting failures all reach
// the caller as CredentialStore.
AccountsError credential_failure(const platform::CredentialError& error) {
  return AccountsError::CredentialStore{platform::fmt_credential_error(error)};
}

std::int64_t unix_seconds_now(const platform::WallClock& clock) {
  return static_cast<std::int64_t>(platform::unix_seconds(clock.wall_now()));
}

// Under the accounts lock: the file with the subject's entries dropped and,
// when given, `front` put first.
std::expected<void, AccountsError> rewrite_locked(const std::filesystem::path& path, std::string_view subject,
                                                  const std::optional<StoredAccount>& front) {
  // Loaded afresh under the lock, so changes made since an earlier read are kept. An unreadable
  // file ends the rewrite here, before anything is saved.
  auto accounts = load_accounts(path);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  std::vector<StoredAccount> kept;
  kept.reserve(accounts->size() + 1);
  // Goes in first, and the loop then drops the old entries of the subject. With a, b, c in the
  // file, storing b gives b, a, c and removing b gives a, c. A given front must carry the same
  // subject, or a duplicate could remain.
  if (front) kept.push_back(*front);
  for (StoredAccount& account : *accounts) {
    if (account.sub != subject) kept.push_back(std::move(account));
  }
  return save_accounts(path, kept);
}

}  // namespace

// A store that cannot be opened, a failed read and an absent secret all come back as nullopt.
// Callers that must tell them apart use credential_entry and read the secret themselves, as
// resume_account does.
std::optional<std::string> AccountsStore::stored_refresh_token(std::string_view subject) const {
  auto entry = credential_entry(*this, subject);
  if (!entry) return std::nullopt;
  auto secret = platform::read_stored_secret(*entry);
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

// The one place that pairs the service name with the subject, so writing, reading and deleting
// address the same entry.
std::expected<platform::CredentialEntry, AccountsError> credential_entry(const AccountsStore& store,
                                                                         std::string_view subject) {
  auto entry = platform::open_credential_store(store.credentials(), std::string(credential_service),
                                               std::string(subject));
  if (!entry) return std::unexpected(credential_failure(entry.error()));
  return std::move(*entry);
}

// ---- accounts.json

std::expected<std::vector<StoredAccount>, AccountsError> load_accounts(const std::filesystem::path& path) {
  auto file = platform::File::open(path, {.read = true});
  if (!file) {
    // Only a missing file counts as an empty list. Treating other open errors that way would let
    // the next save replace a list that merely could not be opened.
    if (file.error().kind() == ErrorKind::NotFound) return std::vector<StoredAccount>{};
    return std::unexpected(AccountsError::Io{std::move(file.error())});
  }
  std::string text;
  std::vector<std::byte> buffer(64 * 1024);
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return std::unexpected(AccountsError::Io{std::move(n.error())});
    if (*n == 0) break;
    // A read may fill only part of the buffer, so just the n bytes it returned are appended; zero
    // bytes means the end of the file.
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  auto accounts = parse_stored_accounts(text);
  if (!accounts) return std::unexpected(AccountsError::Json{std::move(accounts.error())});
  // Masking runs on the text already brought onto one line. Since rewrites start from this list,
  // the cleaned names are also what gets saved.
  for (StoredAccount& account : *accounts) account.name = mask_emails_in_text(one_line_text(account.name));
  return std::move(*accounts);
}

std::expected<void, AccountsError> save_accounts(const std::filesystem::path& path,
                                                 const std::vector<StoredAccount>& accounts) {
  // A bare "accounts.json" has no parent and "folder/" has no file name; both are refused before
  // the disk is touched.
  if (!path.has_filename() || !path.has_parent_path()) {
    return std::unexpected(
        AccountsError::Io{OsError(ErrorKind::InvalidInput, "accounts path has no parent")});
  }
  // Must come before the write, which needs the folder to exist. A folder that is already there
  // has to count as success, since this runs on every save.
  if (auto made = platform::create_dir_all(path.parent_path()); !made) {
    return std::unexpected(AccountsError::Io{std::move(made.error())});
  }
  if (auto written = platform::write_file_atomic(path, serialize_stored_accounts(accounts)); !written) {
    return std::unexpected(AccountsError::Io{std::move(written.error())});
  }
  return {};
}

std::expected<void, AccountsError> remove_stored_account(const std::filesystem::path& path,
                                                         std::string_view subject) {
  std::lock_guard lock(accounts_lock());
  return rewrite_locked(path, subject, std::nullopt);
}

std::expected<void, AccountsError> restore_account_order(const std::filesystem::path& path,
                                                         std::span<const std::string> order) {
  std::lock_guard lock(accounts_lock());
  auto accounts = load_accounts(path);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  // The rank is the subject's index in order. A subject not listed gets order.size(), behind all
  // listed ones. With order b, a and a file holding c, a, b the ranks are 2, 1, 0, giving b, a, c.
  const auto rank = [&](const StoredAccount& account) {
    return static_cast<std::size_t>(std::ranges::find(order, account.sub) - order.begin());
  };
  if (std::ranges::is_sorted(*accounts, {}, rank)) return {};
  // The sort must be stable: unlisted subjects share one rank and would otherwise lose their order
  // among themselves.
  std::ranges::stable_sort(*accounts, {}, rank);
  return save_accounts(path, *accounts);
}

// ---- Account operations

std::expected<void, AccountsError> store_account(const AccountsStore& store, const AccountSession& session,
                                                 const platform::WallClock& clock) {
  if (!session.refresh_token) return std::unexpected(AccountsError::NoRefreshToken{});
  auto entry = credential_entry(store, session.subject);
  // remove_stored_account takes the accounts lock itself, so it is not held here. Its own result
  // is dropped, because the credential error is the one to report.
  if (!entry) {
    (void)remove_stored_account(store.accounts_path(), session.subject);
    return std::unexpected(std::move(entry.error()));
  }
  // Check the file first: a secret written for a file that cannot take the
  // account would be left behind with nothing pointing at it.
  {
    // Held only for this check. It must be released before the failure path below, where
    // remove_stored_account locks again, and it is not kept during the credential store call.
    std::lock_guard lock(accounts_lock());
    if (auto readable = load_accounts(store.accounts_path()); !readable) {
      return std::unexpected(std::move(readable.error()));
    }
  }
  if (auto written = platform::write_stored_secret(*entry, *session.refresh_token); !written) {
    (void)remove_stored_account(store.accounts_path(), session.subject);
    return std::unexpected(credential_failure(written.error()));
  }
  // Built only once the secret is written, so the account is not listed ahead of its token.
  const StoredAccount account{
      .sub = session.subject,
      .name = mask_emails_in_text(session.display_name),
      .last_used = unix_seconds_now(clock),
  };
  // The file may have changed since the check, so rewrite_locked reads it again; that load can
  // still fail although the first one passed.
  std::lock_guard lock(accounts_lock());
  return rewrite_locked(store.accounts_path(), session.subject, account);
}

// A credential failure is held back until the list entry has been dealt with. If both steps fail,
// the credential error is returned and the file's error is lost.
std::expected<void, AccountsError> forget_account(const AccountsStore& store, std::string_view subject) {
  std::optional<AccountsError> credential_outcome;
  if (auto entry = credential_entry(store, subject); !entry) {
    credential_outcome = std::move(entry.error());
  } else if (auto deleted = platform::delete_stored_secret(*entry); !deleted) {
    credential_outcome = credential_failure(deleted.error());
  }
  auto removed = remove_stored_account(store.accounts_path(), subject);
  if (credential_outcome) return std::unexpected(std::move(*credential_outcome));
  return removed;
}

std::expected<ResumedAccount, AccountsError> resume_account(const AccountsStore& store,
                                                            const AuthClient& client,
                                                            RefreshCoordinator& refreshes,
                                                            const StoredAccount& account,
                                                            platform::Clock& clock) {
  auto entry = credential_entry(store, account.sub);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto secret = platform::read_stored_secret(*entry);
  if (!secret) return std::unexpected(credential_failure(secret.error()));
  // The outer result says whether the read worked, the inner optional whether a secret exists.
  // Only a read that worked and found nothing forgets the account; a failed read has returned
  // above.
  if (!*secret) {
    (void)forget_account(store, account.sub);
    return std::unexpected(AccountsError::Missing{});
  }
  auto session = refreshes.refresh(client, account.sub, account.name, **secret, clock);
  if (!session) {
    // Only a rejected refresh token proves the saved sign-in is gone; a
    // network failure must not cost the player the account.
    if (session.error().is<AuthError::Expired>()) (void)forget_account(store, account.sub);
    return std::unexpected(AccountsError::Auth{std::move(session.error())});
  }
  ResumedAccount resumed{.session = std::move(*session), .warning = std::nullopt};
  // A failed save does not undo the sign-in: the session is returned with the error as a warning.
  // This includes NoRefreshToken, when the refreshed session carries no token.
  if (auto stored = store_account(store, resumed.session, clock); !stored) {
    resumed.warning = std::move(stored.error());
  }
  return resumed;
}

std::expected<void, AccountsError> sign_out_account(const AccountsStore& store, const AuthClient& client,
                                                    const AccountSession& session) {
  std::optional<AccountsError> revoke_failure;
  if (session.refresh_token) {
    // The failure is kept rather than returned, so the local removal still runs.
    if (auto revoked = revoke_refresh_token(client, *session.refresh_token); !revoked) {
      revoke_failure = AccountsError::Revoke{std::move(revoked.error())};
    }
  }
  // Returning here drops any held revocation failure, so Revoke is reported only when the
  // forgetting succeeded.
  if (auto forgotten = forget_account(store, session.subject); !forgotten) return forgotten;
  if (revoke_failure) return std::unexpected(std::move(*revoke_failure));
  return {};
}

}  // namespace tavrin::core::auth
