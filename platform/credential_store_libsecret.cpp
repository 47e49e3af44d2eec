// The desktop keyring through the Secret Service D-Bus API (libsecret).
//
// An entry is one item of the default collection ("login" on a GNOME desktop)
// carrying two attributes, service and username, under a schema of our own;
// its label names both so the player can find it in a keyring manager.
#include <libsecret/secret.h>

#include <string>

#include "platform/credential_store.h"

namespace tavrin::platform {
namespace {

const SecretSchema entry_schema = {
    "com.tavrin.Credential",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

// Takes ownership of a GError and gives its message.
std::string take_message(GError* error) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown failure";
  if (error != nullptr) g_error_free(error);
  return message;
}

// The lookup attributes of one entry; the strings must outlive the table.
struct Attributes {
  Attributes(const std::string& service, const std::string& user)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("username"), const_cast<char*>(user.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  GHashTable* table;
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(SecretService* service) : service_(service) {}
  ~SecretServiceStore() override { g_object_unref(service_); }
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  std::expected<std::optional<std::string>, CredentialError> read_secret(std::string_view service,
                                                                         std::string_view user) override {
    if (auto ok = check_names(service, user); !ok) return std::unexpected(std::move(ok.error()));
    const std::string service_text(service);
    const std::string user_text(user);
    Attributes attributes(service_text, user_text);
    std::lock_guard lock(mutex_);
    GError* error = nullptr;
    SecretValue* value =
        secret_service_lookup_sync(service_, &entry_schema, attributes.table, nullptr, &error);
    if (error != nullptr) return std::unexpected(CredentialError::PlatformFailure{take_message(error)});
    if (value == nullptr) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    return secret;
  }

  std::expected<void, CredentialError> write_secret(std::string_view service, std::string_view user,
                                                    std::string_view secret) override {
    if (auto ok = check_names(service, user); !ok) return ok;
    if (auto ok = check_credential_text(secret, "the secret"); !ok) return ok;
    const std::string service_text(service);
    const std::string user_text(user);
    const std::string label = service_text + " (" + user_text + ")";
    Attributes attributes(service_text, user_text);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    std::lock_guard lock(mutex_);
    GError* error = nullptr;
    const gboolean stored =
        secret_service_store_sync(service_, &entry_schema, attributes.table, SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (stored == FALSE) return std::unexpected(CredentialError::PlatformFailure{take_message(error)});
    return {};
  }

  std::expected<void, CredentialError> delete_secret(std::string_view service,
                                                     std::string_view user) override {
    if (auto ok = check_names(service, user); !ok) return ok;
    const std::string service_text(service);
    const std::string user_text(user);
    Attributes attributes(service_text, user_text);
    std::lock_guard lock(mutex_);
    GError* error = nullptr;
    // FALSE without an error only says that nothing matched.
    secret_service_clear_sync(service_, &entry_schema, attributes.table, nullptr, &error);
    if (error != nullptr) return std::unexpected(CredentialError::PlatformFailure{take_message(error)});
    return {};
  }

 private:
  static std::expected<void, CredentialError> check_names(std::string_view service, std::string_view user) {
    if (auto ok = check_credential_text(service, "the service name"); !ok) return ok;
    return check_credential_text(user, "the user name");
  }

  SecretService* service_;
  // One keyring call at a time: the sync calls each spin a private main
  // loop, and one conversation at a time keeps the daemon's prompts sane.
  std::mutex mutex_;
};

}  // namespace

std::expected<std::shared_ptr<CredentialStore>, CredentialError> open_system_credential_store() {
  GError* error = nullptr;
  // Opening the session now proves that a keyring answers; otherwise the
  // first secret would be the first to find out.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) return std::unexpected(CredentialError::NoStorageAccess{take_message(error)});
  return std::make_shared<SecretServiceStore>(service);
}

}  // namespace tavrin::platform
