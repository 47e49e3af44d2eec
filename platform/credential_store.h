// Secrets kept by the operating system's credential store, addressed by a
// service name and a user name (the desktop keyring through the Secret
// Service here, the Credential Manager on Windows).
//
// Guarantees:
// - A secret goes to the system store or nowhere: there is no fall-back to a
//   file, and nothing here logs or copies a secret anywhere else.
// - One entry per service and user name: writing replaces the secret.
// - A missing entry is not a failure: reading gives nothing, deleting
//   succeeds.
// - The process-wide store is created on its first use; when that fails, the
//   failure is kept and every later use of the run gets the same failure
//   (the player sees one steady reason, not a store that comes and goes).
// Every call may block on the store's service (a D-Bus round trip, perhaps
// the start of the keyring daemon): never call from the GUI thread. Stores
// are safe to use from several threads at once.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/error.h"

namespace tavrin::platform {

class CredentialError final : public VariantError<CredentialError> {
 public:
  // No credential store can be reached (no session bus, no keyring service).
  struct NoStorageAccess {
    std::string message;  // the store's own words
  };
  // The store refused or failed one operation, or was handed text it cannot
  // hold (not UTF-8, or holding a NUL character).
  struct PlatformFailure {
    std::string message;
  };
  using Variant = std::variant<NoStorageAccess, PlatformFailure>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> CredentialError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// The failure's text, as the account errors quote it.
std::string fmt_credential_error(const CredentialError& error);

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret, or nothing when there is no such entry.
  virtual std::expected<std::optional<std::string>, CredentialError> read_secret(std::string_view service,
                                                                                 std::string_view user) = 0;
  // Creates the entry or replaces its secret.
  virtual std::expected<void, CredentialError> write_secret(std::string_view service, std::string_view user,
                                                            std::string_view secret) = 0;
  // Removes the entry; success also when there is none.
  virtual std::expected<void, CredentialError> delete_secret(std::string_view service,
                                                             std::string_view user) = 0;
};

// Entries held in this process's memory only, gone when it ends: for tests
// that do not need the real store.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read_secret(std::string_view service,
                                                                         std::string_view user) override;
  std::expected<void, CredentialError> write_secret(std::string_view service, std::string_view user,
                                                    std::string_view secret) override;
  std::expected<void, CredentialError> delete_secret(std::string_view service,
                                                     std::string_view user) override;

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

// A new handle on the system's store; NoStorageAccess when it cannot be
// reached. On Linux this connects to the Secret Service on the session bus.
std::expected<std::shared_ptr<CredentialStore>, CredentialError> open_system_credential_store();

// A store made by its first get(); a failure to make it is kept and given
// to every later get().
class LazyCredentialStore {
 public:
  using Factory = std::function<std::expected<std::shared_ptr<CredentialStore>, CredentialError>()>;

  explicit LazyCredentialStore(Factory factory) : factory_(std::move(factory)) {}
  // A store that exists already (tests).
  explicit LazyCredentialStore(std::shared_ptr<CredentialStore> store) : made_(std::move(store)) {}

  std::expected<std::shared_ptr<CredentialStore>, CredentialError> get() const;

 private:
  Factory factory_;
  mutable std::mutex mutex_;
  mutable std::optional<std::expected<std::shared_ptr<CredentialStore>, CredentialError>> made_;
};

// The rule both system stores hold names and secrets to: UTF-8 text without a
// NUL character. D-Bus carries nothing else, and a NUL would cut a name short
// and merge two entries. Otherwise PlatformFailure "<what> is not UTF-8 text".
std::expected<void, CredentialError> check_credential_text(std::string_view text, std::string_view what);

// The process-wide default store over open_system_credential_store().
const std::shared_ptr<LazyCredentialStore>& system_credential_store();

// One secret of a store: its service and user name.
struct CredentialEntry {
  std::shared_ptr<CredentialStore> store;  // never null
  std::string service;
  std::string user;
};

// The entry of `store` for this service and user name; fails only when the
// store cannot be made.
std::expected<CredentialEntry, CredentialError> open_credential_store(const LazyCredentialStore& store,
                                                                      std::string service, std::string user);

std::expected<std::optional<std::string>, CredentialError> read_stored_secret(const CredentialEntry& entry);
std::expected<void, CredentialError> write_stored_secret(const CredentialEntry& entry,
                                                         std::string_view secret);
std::expected<void, CredentialError> delete_stored_secret(const CredentialEntry& entry);

}  // namespace tavrin::platform
