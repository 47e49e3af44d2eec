#include <windows.h>
// After windows.h, which it builds on.
#include <wincred.h>

#include <string>

#include "platform/credential_store.h"
#include "platform/wide_text_win.h"

// The Windows Credential Manager. An entry is one generic credential whose
// target name is "<service>:<user name>" and whose user name is the user
// name, so the player can find it in the Credential Manager; the secret is
// kept as its UTF-8 bytes, for this user on this computer only (it never
// roams to other machines with the profile).

namespace tavrin::platform {
namespace {

// What one generic credential holds (CRED_MAX_CREDENTIAL_BLOB_SIZE).
constexpr std::size_t max_secret_bytes = 5 * 512;

CredentialError failure(std::string message) { return CredentialError::PlatformFailure{std::move(message)}; }

// The last call's failure. A logon session without credentials (a service,
// a network logon) has no store at all.
CredentialError last_failure() {
  const DWORD code = ::GetLastError();
  const std::string text = OsError::from_code(static_cast<int>(code)).text();
  if (code == ERROR_NO_SUCH_LOGON_SESSION) return CredentialError::NoStorageAccess{text};
  return failure(text);
}

// The target name of an entry. The service name may not hold the separator,
// so that two pairs of names never share one target.
std::expected<std::wstring, CredentialError> target_of(std::string_view service, std::string_view user) {
  if (auto ok = check_credential_text(service, "the service name"); !ok) return std::unexpected(ok.error());
  if (auto ok = check_credential_text(user, "the user name"); !ok) return std::unexpected(ok.error());
  if (service.find(':') != std::string_view::npos) {
    return std::unexpected(failure("the service name holds a colon"));
  }
  auto target = to_wide(std::string(service) + ":" + std::string(user));
  if (!target) return std::unexpected(failure(target.error().text()));
  return std::move(*target);
}

class CredentialManagerStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read_secret(std::string_view service,
                                                                         std::string_view user) override {
    auto target = target_of(service, user);
    if (!target) return std::unexpected(std::move(target.error()));
    PCREDENTIALW found = nullptr;
    if (!::CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &found)) {
      if (::GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
      return std::unexpected(last_failure());
    }
    std::string secret(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
    ::SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
    ::CredFree(found);
    return secret;
  }

  std::expected<void, CredentialError> write_secret(std::string_view service, std::string_view user,
                                                    std::string_view secret) override {
    auto target = target_of(service, user);
    if (!target) return std::unexpected(std::move(target.error()));
    if (auto ok = check_credential_text(secret, "the secret"); !ok) return ok;
    if (secret.size() > max_secret_bytes) {
      return std::unexpected(failure("the secret is longer than the " + std::to_string(max_secret_bytes) +
                                     " bytes a credential holds"));
    }
    auto wide_user = to_wide(user);
    if (!wide_user) return std::unexpected(failure(wide_user.error().text()));
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target->data();
    credential.UserName = wide_user->data();
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    // Replaces the secret of an entry with the same target.
    if (!::CredWriteW(&credential, 0)) return std::unexpected(last_failure());
    return {};
  }

  std::expected<void, CredentialError> delete_secret(std::string_view service,
                                                     std::string_view user) override {
    auto target = target_of(service, user);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!::CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0) && ::GetLastError() != ERROR_NOT_FOUND) {
      return std::unexpected(last_failure());
    }
    return {};
  }
};

}  // namespace

std::expected<std::shared_ptr<CredentialStore>, CredentialError> open_system_credential_store() {
  // A logon session that cannot keep a generic credential on this computer
  // has no store to offer; finding that out now gives the one steady reason.
  DWORD persist[CRED_TYPE_MAXIMUM] = {};
  if (!::CredGetSessionTypes(CRED_TYPE_MAXIMUM, persist)) {
    return std::unexpected(CredentialError::NoStorageAccess{OsError::last().text()});
  }
  if (persist[CRED_TYPE_GENERIC] < CRED_PERSIST_LOCAL_MACHINE) {
    return std::unexpected(
        CredentialError::NoStorageAccess{"this logon session keeps no credentials on this computer"});
  }
  return std::make_shared<CredentialManagerStore>();
}

}  // namespace tavrin::platform
