/*
 * Holds the parts of secret storage that do not depend on the system: error texts, the text check,
 * an in-memory store, the store made on demand, and calls on one entry. open_credential_store()
 * asks the lazy store for the real one and binds it to a service and user name. The read, write
 * and delete calls then pass those names to whichever store the entry holds.
 */
#include "platform/credential_store.h"

#include "platform/debug_format.h"
#include "platform/utf8.h"

namespace tavrin::platform {

std::string CredentialError::text() const {
  return std::visit(
      Overloaded{
          [](const NoStorageAccess& v) { return "no secure storage service is reachable: " + v.message; },
          [](const PlatformFailure& v) { return "the secure storage service failed: " + v.message; },
      },
      value_);
}

std::string CredentialError::debug() const {
  return std::visit(Overloaded{
                        [](const NoStorageAccess& v) { return debug_tuple("NoStorageAccess", v.message); },
                        [](const PlatformFailure& v) { return debug_tuple("PlatformFailure", v.message); },
                    },
                    value_);
}

std::string fmt_credential_error(const CredentialError& error) { return error.text(); }

std::expected<void, CredentialError> check_credential_text(std::string_view text, std::string_view what) {
  // NUL is valid UTF-8, so it needs its own test. The error names only `what`, never the text,
  // which may be a secret.
  if (text.find('\0') != std::string_view::npos || !is_valid_utf8(text)) {
    return std::unexpected(CredentialError::PlatformFailure{std::string(what) + " is not UTF-8 text"});
  }
  return {};
}

// ---- MemoryCredentialStore

std::expected<std::optional<std::string>, CredentialError> MemoryCredentialStore::read_secret(
    std::string_view service, std::string_view user) {
  std::lock_guard lock(mutex_);
  // The key is a pair, not joined text, so ("ab", "c") and ("a", "bc") stay two entries.
  auto found = secrets_.find({std::string(service), std::string(user)});
  if (found == secrets_.end()) return std::nullopt;
  return found->second;
}

std::expected<void, CredentialError> MemoryCredentialStore::write_secret(std::string_view service,
                                                                         std::string_view user,
                                                                         std::string_view secret) {
  std::lock_guard lock(mutex_);
  secrets_[{std::string(service), std::string(user)}] = std::string(secret);
  return {};
}

std::expected<void, CredentialError> MemoryCredentialStore::delete_secret(std::string_view service,
                                                                          std::string_view user) {
  std::lock_guard lock(mutex_);
  // Erasing a key that is not there changes nothing, which makes a repeated delete succeed.
  secrets_.erase({std::string(service), std::string(user)});
  return {};
}

// ---- LazyCredentialStore

std::expected<std::shared_ptr<CredentialStore>, CredentialError> LazyCredentialStore::get() const {
  // The lock is held while the factory runs, so threads racing for the first use wait and share
  // one result. `made_` is set even when the factory fails, which is why a failure is never
  // retried. A store given to the constructor fills `made_` at once, and the empty factory is not
  // called.
  std::lock_guard lock(mutex_);
  if (!made_) made_ = factory_();
  return *made_;
}

const std::shared_ptr<LazyCredentialStore>& system_credential_store() {
  // The first call builds only the wrapper; the system store is opened by the first get(), so the
  // blocking work falls on that caller.
  static const auto store = std::make_shared<LazyCredentialStore>(open_system_credential_store);
  return store;
}

// ---- Entries

std::expected<CredentialEntry, CredentialError> open_credential_store(const LazyCredentialStore& store,
                                                                      std::string service, std::string user) {
  auto made = store.get();
  if (!made) return std::unexpected(std::move(made.error()));
  // get() returned a copy, so moving the pointer out leaves the lazy store's own in place, and the
  // entry shares ownership of the store.
  return CredentialEntry{std::move(*made), std::move(service), std::move(user)};
}

std::expected<std::optional<std::string>, CredentialError> read_stored_secret(const CredentialEntry& entry) {
  return entry.store->read_secret(entry.service, entry.user);
}

std::expected<void, CredentialError> write_stored_secret(const CredentialEntry& entry,
                                                         std::string_view secret) {
  return entry.store->write_secret(entry.service, entry.user, secret);
}

std::expected<void, CredentialError> delete_stored_secret(const CredentialEntry& entry) {
  return entry.store->delete_secret(entry.service, entry.user);
}

}  // namespace tavrin::platform
