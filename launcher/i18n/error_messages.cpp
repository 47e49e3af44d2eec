/*
 * Turns error objects into LocalizedText, a message id with its arguments. error_message() finds
 * the concrete class by dynamic_cast and passes the error to the function for that class, which
 * chooses an id by the kind of error held. Errors nested in others go through the function for
 * their own class, and their message either stands alone or becomes the "reason" of an outer one.
 * Errors without a message of their own fall back to "error-other" with their raw text, in
 * describe_error() at once and in describe_error_chain() after the sources have been tried.
 */
#include "launcher/i18n/error_messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/auth/account_errors.h"
#include "core/auth/session_errors.h"
#include "core/base/install_errors.h"

namespace tavrin::launcher::i18n {

using platform::Overloaded;

namespace {

// Decimal gigabytes, not 2^30 bytes. One byte is therefore the ninth decimal, which is why
// gigabytes_apart() stops at nine.
constexpr double bytes_per_gigabyte = 1'000'000'000.0;

// The two byte counts in gigabytes, with one decimal or as many more as it
// takes for them to read apart (down to the byte): a refusal never reads as
// "need 2.2 GB; 2.2 GB available".
std::pair<std::string, std::string> gigabytes_apart(std::uint64_t required, std::uint64_t available) {
  const auto text = [](std::uint64_t bytes, int decimals) {
    return format_decimal(static_cast<double>(bytes) / bytes_per_gigabyte, decimals);
  };
  // For 2,240,000,000 and 2,210,000,000 bytes one decimal gives "2.2" twice, so the loop goes on
  // to two and ends with "2.24" and "2.21". Equal counts never read apart: they stop at nine
  // decimals and come out the same. Both numbers share the final precision.
  int decimals = 1;
  while (decimals < 9 && text(required, decimals) == text(available, decimals)) ++decimals;
  return {text(required, decimals), text(available, decimals)};
}

std::string path_text(const std::filesystem::path& path) {
  // u8string() gives UTF-8 on every platform, while string() would use the native narrow encoding,
  // which on Windows may not be UTF-8. Its char8_t elements do not convert to a std::string
  // directly, hence the copy by iterators.
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

LocalizedText auth_message(const core::AuthError& error) {
  using E = core::AuthError;
  // The visitor lists the alternatives one by one without a catch-all, so a new kind of error does
  // not compile until it is given a message. The other std::visit calls below keep to the same
  // rule.
  return std::visit(Overloaded{
                        [](const E::UnsafeIssuer&) { return LocalizedText("error-auth-unsafe-issuer"); },
                        [](const E::Network&) { return LocalizedText("error-auth-network"); },
                        [](const E::Listen&) { return LocalizedText("error-auth-listen"); },
                        [](const E::Denied&) { return LocalizedText("error-auth-denied"); },
                        [](const E::TimedOut&) { return LocalizedText("error-auth-timed-out"); },
                        [](const E::Rejected& v) {
                          return LocalizedText("error-auth-rejected").with_str_arg("reason", v.reason);
                        },
                        [](const E::Invalid&) { return LocalizedText("error-auth-invalid"); },
                        [](const E::Expired&) { return LocalizedText("error-auth-expired"); },
                    },
                    error.value());
}

LocalizedText accounts_message(const core::AccountsError& error) {
  using E = core::AccountsError;
  return std::visit(
      Overloaded{
          [](const E::Io&) { return LocalizedText("error-accounts-io"); },
          [](const E::Json&) { return LocalizedText("error-accounts-invalid"); },
          [](const E::CredentialStore& v) {
            return LocalizedText("error-accounts-keychain").with_str_arg("reason", v.reason);
          },
          [](const E::Missing&) { return LocalizedText("error-accounts-missing"); },
          [](const E::NoRefreshToken&) { return LocalizedText("error-accounts-no-refresh-token"); },
          [](const E::Auth& v) { return auth_message(v.error); },
          [](const E::Revoke& v) {
            // Here the sign-in error is only the reason: a Revoke holding Expired gives
            // "error-accounts-revoke" with "error-auth-expired" inside it. The Auth case above
            // passes the inner message on unwrapped.
            return LocalizedText("error-accounts-revoke").with_message_arg("reason", auth_message(v.error));
          },
      },
      error.value());
}

LocalizedText manifest_message(const core::ManifestError& error) {
  using E = core::ManifestError;
  // Unlike the visitors, this is a chain of tests with a default: a kind not named here compiles
  // and reads as "error-manifest-invalid". The four kinds in this test share one message, so the
  // text does not tell them apart.
  if (error.is<E::SignatureMalformed>() || error.is<E::SignatureInvalid>() ||
      error.is<E::ProductMismatch>() || error.is<E::TargetMismatch>()) {
    return LocalizedText("error-manifest-signature");
  }
  // This id and the next are the ones patch_message() uses for Rollback and Equivocation, so the
  // same refusal reads alike whether the manifest or the patch reports it.
  if (error.is<E::SequenceTooOld>()) return LocalizedText("error-patch-rollback");
  if (error.is<E::Equivocation>()) return LocalizedText("error-patch-equivocation");
  return LocalizedText("error-manifest-invalid");
}

LocalizedText patch_message(const core::PatchError& error) {
  using E = core::PatchError;
  return std::visit(
      Overloaded{
          [](const E::Io&) { return LocalizedText("error-patch-io"); },
          [](const E::Filesystem& v) {
            std::string_view id = "error-patch-file";
            // The class of the file error changes only the id. The path and the system's own text
            // are passed as arguments in all three cases, so each of the three messages can use
            // them.
            switch (core::classify_file_error(v.source)) {
              case core::FileErrorClass::InUse:
                id = "error-patch-file-in-use";
                break;
              case core::FileErrorClass::Denied:
                id = "error-patch-file-denied";
                break;
              case core::FileErrorClass::Other:
                break;
            }
            return LocalizedText(id)
                .with_string_arg("path", path_text(v.path))
                .with_string_arg("reason", v.source.text());
          },
          [](const E::Busy&) { return LocalizedText("error-patch-busy"); },
          [](const E::GameRunning&) { return LocalizedText("error-patch-game-running"); },
          [](const E::UnsafePath&) { return LocalizedText("error-patch-unsafe-path"); },
          [](const E::Network&) { return LocalizedText("error-patch-network"); },
          [](const E::InvalidRange&) { return LocalizedText("error-patch-invalid-range"); },
          [](const E::Unavailable&) { return LocalizedText("error-patch-unavailable"); },
          [](const E::Integrity&) { return LocalizedText("error-patch-integrity"); },
          [](const E::Metadata& v) {
            // A manifest error inside a patch error is wrapped: Metadata holding SequenceTooOld
            // gives "error-patch-metadata" with "error-patch-rollback" as its reason.
            // install_message() shows a manifest error it holds directly without such a wrapper.
            return LocalizedText("error-patch-metadata")
                .with_message_arg("reason", manifest_message(v.error));
          },
          [](const E::InvalidState&) { return LocalizedText("error-patch-invalid-state"); },
          [](const E::Rollback&) { return LocalizedText("error-patch-rollback"); },
          [](const E::Equivocation&) { return LocalizedText("error-patch-equivocation"); },
          [](const E::InsufficientSpace& v) {
            // The numbers become finished strings here, with the decimal mark of the language
            // current at this moment. A later change of language does not reformat them.
            auto [required, available] = gigabytes_apart(v.required, v.available);
            return LocalizedText("error-patch-space")
                .with_string_arg("required", std::move(required))
                .with_string_arg("available", std::move(available));
          },
          [](const E::Http& v) { return LocalizedText("error-patch-http").with_u32_arg("status", v.status); },
      },
      error.value());
}

LocalizedText service_message(const core::ServiceError& error) {
  // The ids stand in the order of the variant's alternatives, since index() picks the entry: index
  // 1 gives "error-service-network". The array's size follows the variant, so a new alternative
  // needs its id at the matching place; an entry left out at the end is an empty id, not a compile
  // error.
  static constexpr std::array<std::string_view, std::variant_size_v<core::ServiceError::Variant>> ids = {
      "error-service-unsafe-url", "error-service-network", "error-service-too-large",
      "error-service-invalid"};
  return LocalizedText(ids[error.index()]);
}

LocalizedText install_message(const core::InstallError& error) {
  using E = core::InstallError;
  // Manifest, Patch and Service only carry an error from another layer, so its message is returned
  // as it is, with nothing added about the installation.
  return std::visit(
      Overloaded{
          [](const E::ReleaseKeyChanged&) { return LocalizedText("error-install-key-changed"); },
          [](const E::Trust&) { return LocalizedText("error-install-trust"); },
          [](const E::Manifest& v) { return manifest_message(v.error); },
          [](const E::Patch& v) { return patch_message(v.error); },
          [](const E::Service& v) { return service_message(v.error); },
          [](const E::NoRelease&) { return LocalizedText("error-install-no-release"); },
          [](const E::NotInstalled&) { return LocalizedText("error-install-not-installed"); },
          [](const E::ServerUnavailable&) { return LocalizedText("error-install-server-unavailable"); },
          [](const E::LauncherFiles&) { return LocalizedText("error-install-launcher-files"); },
          [](const E::Launch&) { return LocalizedText("error-install-launch"); },
      },
      error.value());
}

LocalizedText preferences_message(const core::PreferencesError& error) {
  // Chosen by position as in service_message(): reordering the variant's alternatives means
  // reordering these ids.
  static constexpr std::array<std::string_view, std::variant_size_v<core::PreferencesError::Variant>> ids = {
      "error-preferences-io", "error-preferences-invalid", "error-preferences-schema",
      "error-preferences-in-use"};
  return LocalizedText(ids[error.index()]);
}

LocalizedText start_message(const core::StartError& error) {
  using E = core::StartError;
  return std::visit(Overloaded{
                        [](const E::AccountBusy&) { return LocalizedText("error-start-account-busy"); },
                        [](const E::AccountChanged&) { return LocalizedText("error-start-account-changed"); },
                        [](const E::SignInRequired& v) {
                          return LocalizedText("error-start-sign-in-required").with_str_arg("name", v.name);
                        },
                        [](const E::Quitting&) { return LocalizedText("error-start-quitting"); },
                        [](const E::Closing&) { return LocalizedText("error-still-closing"); },
                    },
                    error.value());
}

LocalizedText sign_in_message(const core::SignInError& error) {
  using E = core::SignInError;
  return std::visit(Overloaded{
                        [](const E::Auth& v) { return auth_message(v.error); },
                        [](const E::AlreadySignedIn& v) {
                          return LocalizedText("error-already-signed-in").with_str_arg("name", v.name);
                        },
                        [](const E::Window& v) {
                          // The underlying error is optional; without one the reason is an empty
                          // string, so the argument is set either way.
                          return LocalizedText("error-sign-in-window")
                              .with_string_arg("reason", v.error ? v.error->text() : std::string());
                        },
                    },
                    error.value());
}

LocalizedText refresh_trouble_message(const core::RefreshTrouble& error) {
  using E = core::RefreshTrouble;
  return std::visit(
      Overloaded{
          [](const E::Thread&) { return LocalizedText("trouble-thread"); },
          [](const E::Jitter&) { return LocalizedText("trouble-jitter"); },
          [](const E::Refresh& v) {
            return LocalizedText("trouble-refresh").with_message_arg("reason", auth_message(v.error));
          },
          [](const E::NotSaved& v) {
            // Messages can nest more than one level: NotSaved holding a CredentialStore error
            // gives "sign-in-session-only", whose reason is "error-accounts-keychain", which has a
            // reason of its own.
            return LocalizedText("sign-in-session-only")
                .with_message_arg("reason", accounts_message(v.error));
          },
      },
      error.value());
}

}  // namespace

std::optional<LocalizedText> error_message(const platform::Error& error) {
  // A new error class needs a line here to get its own message. PatchError and ManifestError are
  // not tried by themselves: their messages are reached through an InstallError that holds them.
  if (const auto* e = dynamic_cast<const core::AuthError*>(&error)) return auth_message(*e);
  if (const auto* e = dynamic_cast<const core::AccountsError*>(&error)) return accounts_message(*e);
  if (const auto* e = dynamic_cast<const core::InstallError*>(&error)) return install_message(*e);
  if (const auto* e = dynamic_cast<const core::ServiceError*>(&error)) return service_message(*e);
  if (const auto* e = dynamic_cast<const core::PreferencesError*>(&error)) return preferences_message(*e);
  if (const auto* e = dynamic_cast<const core::StartError*>(&error)) return start_message(*e);
  if (const auto* e = dynamic_cast<const core::SignInError*>(&error)) return sign_in_message(*e);
  if (const auto* e = dynamic_cast<const core::RefreshTrouble*>(&error)) return refresh_trouble_message(*e);
  return std::nullopt;
}

LocalizedText error_other_message(const platform::Error& error) {
  return LocalizedText("error-other").with_string_arg("detail", error.text());
}

LocalizedText describe_error(const platform::Error& error) {
  // Looks at this error only, not at its sources; describe_error_chain() is the one that follows
  // them.
  if (auto message = error_message(error)) return std::move(*message);
  return error_other_message(error);
}

LocalizedText describe_error_chain(const platform::Error& error) {
  // Goes from the outermost error inwards and stops at the first one with a message, so a known
  // outer error wins over a more specific cause beneath it.
  for (const platform::Error* current = &error; current != nullptr; current = current->source()) {
    if (auto message = error_message(*current)) return std::move(*message);
  }
  // With no known error in the chain, the detail is the text of the outermost error, not of the
  // last source reached.
  return error_other_message(error);
}

std::string format_decimal(double value, int decimals) {
  // The precision is passed as an argument, and without the "L" option fmt ignores the locale: the
  // result has a "." and no digit grouping. The replacement therefore touches just the decimal
  // mark, so 2.24 with one decimal is "2.2" in English and "2,2" in Spanish or French.
  std::string text = fmt::format("{:.{}f}", value, decimals);
  if (current_ui_language() != UiLanguage::En) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

}  // namespace tavrin::launcher::i18n
