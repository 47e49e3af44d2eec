/*
 * Checks how typed errors become player-visible messages: which message id an error gets, which
 * arguments travel with it and how the figures in them are written. The table from every_variant
 * feeds the first test, which compares the ids and argument names with the English catalog and
 * resolves the messages in the UI languages. Later tests look at argument values, at disk space
 * figures and at the fallback for errors without a message. Messages are built and resolved in the
 * current UI language, which is state outside the tests, so a test that changes it holds a
 * LanguageGuard.
 */
#include "launcher/i18n/error_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "core/auth/account_errors.h"
#include "core/auth/session_errors.h"
#include "core/base/install_errors.h"
#include "core/game/launch_error.h"
#include "launcher/i18n/catalog_test_support.h"
#include "testing/capture_sink.h"

namespace tavrin::launcher::i18n {
namespace {

using core::AccountsError;
using core::AuthError;
using core::InstallError;
using core::ManifestError;
using core::PatchError;
using core::PreferencesError;
using core::RefreshTrouble;
using core::ServiceError;
using core::SignInError;
using core::StartError;
using platform::OsError;

// An error of a type the messages do not know, wrapping another: what
// layers that add context look like.
class ContextError final : public platform::Error {
 public:
  ContextError(std::string text, std::shared_ptr<const platform::Error> source)
      : text_(std::move(text)), source_(std::move(source)) {}
  std::string text() const override { return text_; }
  // The pointer stays valid as long as this error lives, since source_ shares ownership of the
  // wrapped error. With a null source_ it returns null, which is where a walk along the chain
  // ends.
  const Error* source() const override { return source_.get(); }
  std::string debug() const override { return "ContextError"; }

 private:
  std::string text_;
  std::shared_ptr<const platform::Error> source_;
};

// Switches the current UI language for one scope and puts the earlier one back at the end, also
// when a failed ASSERT leaves the test early.
class LanguageGuard {
 public:
  // The earlier language is read in the initializer, before the body overwrites it; in the other
  // order the destructor would restore the new language.
  explicit LanguageGuard(UiLanguage language) : before_(current_ui_language()) {
    set_current_ui_language(language);
  }
  ~LanguageGuard() { set_current_ui_language(before_); }

 private:
  UiLanguage before_;
};

// The text of such an error comes from the system and can differ between platforms, so the tests
// compare with os(code).text() instead of a fixed string.
OsError os(int code) { return OsError::from_code(code); }

// The action and path stay the same while the code varies, because the code alone picks the
// message: EBUSY gives error-patch-file-in-use, EACCES gives error-patch-file-denied and ENOENT
// the general error-patch-file.
PatchError file_error(int code) {
  return PatchError::Filesystem{"open for writing", "/games/t/a.pak", os(code)};
}

// One row of the table: an error, the id its message must have and the names of the arguments it
// must carry.
struct Case {
  // Shared rather than unique ownership, because the rows are copied out of a braced list into the
  // vector, and a pointer to the base class because the rows hold unrelated error types.
  std::shared_ptr<const platform::Error> error;
  // The views in a row point at string literals, so they outlive the table.
  std::string_view id;
  std::vector<std::string_view> args;  // names in order
};

// E is named by the caller and V is deduced from the argument, so one helper serves both a
// variant's own struct, such as AuthError::Denied, and a whole error placed inside another, such
// as a ServiceError inside an InstallError.
template <typename E, typename V>
std::shared_ptr<const platform::Error> make(V variant) {
  return std::make_shared<E>(E(std::move(variant)));
}

// The overload is chosen by the error type that accepts the argument: PatchError::Busy{} converts
// to PatchError and lands here. That is the one implicit conversion C++ allows, so the step to
// InstallError is made explicitly in the body.
std::shared_ptr<const platform::Error> install(PatchError e) {
  return std::make_shared<InstallError>(std::move(e));
}
// Puts the manifest error directly inside the InstallError. The same error inside
// PatchError::Metadata takes the other overload and gives a different message:
// error-patch-metadata instead of error-manifest-invalid.
std::shared_ptr<const platform::Error> install(ManifestError e) {
  return std::make_shared<InstallError>(std::move(e));
}

// One row for every variant of every error type with a message.
std::vector<Case> every_variant() {
  const auto window_error = std::make_shared<OsError>(platform::ErrorKind::Other, "no display");
  // Used twice below, once as the cause in PatchError::Metadata and once on its own, to show that
  // the two routes lead to different ids.
  const ManifestError invalid = ManifestError::Invalid{"index", "bad"};
  // The list is kept by hand, so a new variant is checked once it has a row here. A wrapped error
  // either lends its own message, as AccountsError::Auth around Expired gives error-auth-expired,
  // or becomes an argument, as AccountsError::Revoke gives error-accounts-revoke with a reason.
  // Several variants may share an id: SignatureMalformed and TargetMismatch both give
  // error-manifest-signature.
  return {
      {make<AuthError>(AuthError::UnsafeIssuer{}), "error-auth-unsafe-issuer", {}},
      {make<AuthError>(AuthError::Network{}), "error-auth-network", {}},
      {make<AuthError>(AuthError::Listen{}), "error-auth-listen", {}},
      {make<AuthError>(AuthError::Denied{}), "error-auth-denied", {}},
      {make<AuthError>(AuthError::TimedOut{}), "error-auth-timed-out", {}},
      {make<AuthError>(AuthError::Rejected{"invalid_grant"}), "error-auth-rejected", {"reason"}},
      {make<AuthError>(AuthError::Invalid{}), "error-auth-invalid", {}},
      {make<AuthError>(AuthError::Expired{}), "error-auth-expired", {}},

      {make<AccountsError>(AccountsError::Io{os(EIO)}), "error-accounts-io", {}},
      {make<AccountsError>(
           AccountsError::Json{core::json::JsonError(core::json::JsonError::Category::Syntax, "x", 1, 1)}),
       "error-accounts-invalid",
       {}},
      {make<AccountsError>(AccountsError::CredentialStore{"locked"}), "error-accounts-keychain", {"reason"}},
      {make<AccountsError>(AccountsError::Missing{}), "error-accounts-missing", {}},
      {make<AccountsError>(AccountsError::NoRefreshToken{}), "error-accounts-no-refresh-token", {}},
      {make<AccountsError>(AccountsError::Auth{AuthError::Expired{}}), "error-auth-expired", {}},
      {make<AccountsError>(AccountsError::Revoke{AuthError::Network{}}), "error-accounts-revoke", {"reason"}},

      {make<InstallError>(InstallError::ReleaseKeyChanged{}), "error-install-key-changed", {}},
      {make<InstallError>(InstallError::Trust{}), "error-install-trust", {}},
      {make<InstallError>(ServiceError(ServiceError::TooLarge{})), "error-service-too-large", {}},
      {make<InstallError>(InstallError::NoRelease{}), "error-install-no-release", {}},
      {make<InstallError>(InstallError::NotInstalled{}), "error-install-not-installed", {}},
      {make<InstallError>(InstallError::ServerUnavailable{}), "error-install-server-unavailable", {}},
      {make<InstallError>(InstallError::LauncherFiles{os(EACCES)}), "error-install-launcher-files", {}},
      {make<InstallError>(InstallError::Launch{os(ENOENT)}), "error-install-launch", {}},

      {install(PatchError::Io{os(EIO)}), "error-patch-io", {}},
      {install(file_error(EBUSY)), "error-patch-file-in-use", {"path", "reason"}},
      {install(file_error(EACCES)), "error-patch-file-denied", {"path", "reason"}},
      {install(file_error(ENOENT)), "error-patch-file", {"path", "reason"}},
      {install(PatchError::Busy{}), "error-patch-busy", {}},
      {install(PatchError::GameRunning{}), "error-patch-game-running", {}},
      {install(PatchError::UnsafePath{}), "error-patch-unsafe-path", {}},
      {install(PatchError::Network{os(ECONNRESET)}), "error-patch-network", {}},
      {install(PatchError::InvalidRange{}), "error-patch-invalid-range", {}},
      {install(PatchError::Unavailable{}), "error-patch-unavailable", {}},
      {install(PatchError::Integrity{}), "error-patch-integrity", {}},
      {install(PatchError::Metadata{invalid}), "error-patch-metadata", {"reason"}},
      {install(PatchError::InvalidState{}), "error-patch-invalid-state", {}},
      {install(PatchError::Rollback{}), "error-patch-rollback", {}},
      {install(PatchError::Equivocation{}), "error-patch-equivocation", {}},
      {install(PatchError::InsufficientSpace{5'368'709'120, 1'073'741'824}),
       "error-patch-space",
       {"required", "available"}},
      {install(PatchError::Http{503, std::chrono::seconds(30)}), "error-patch-http", {"status"}},

      {install(ManifestError::TooLarge{"root", 9, 8}), "error-manifest-invalid", {}},
      {install(ManifestError::SignatureMalformed{"short"}), "error-manifest-signature", {}},
      {install(ManifestError::SignatureInvalid{}), "error-manifest-signature", {}},
      {install(ManifestError::InvalidJson{"root", "eof"}), "error-manifest-invalid", {}},
      {install(ManifestError::ProductMismatch{core::Product::Game, core::Product::Launcher}),
       "error-manifest-signature",
       {}},
      {install(ManifestError::TargetMismatch{"a", "b"}), "error-manifest-signature", {}},
      {install(ManifestError::SequenceTooOld{3, 4}), "error-patch-rollback", {}},
      {install(ManifestError::Equivocation{4}), "error-patch-equivocation", {}},
      {install(invalid), "error-manifest-invalid", {}},
      {install(ManifestError::ObjectMismatch{"index"}), "error-manifest-invalid", {}},
      {install(ManifestError::Frame{core::ZstdLimitError::Trailing{}}), "error-manifest-invalid", {}},
      {install(ManifestError::InvalidPath{"../x", "escapes"}), "error-manifest-invalid", {}},
      {install(ManifestError::DuplicatePath{"a"}), "error-manifest-invalid", {}},
      {install(ManifestError::PathPrefixCollision{"a/b"}), "error-manifest-invalid", {}},
      {install(ManifestError::InvalidUrl{"http://x", "not https"}), "error-manifest-invalid", {}},
      {install(ManifestError::TooManyFiles{9, 8}), "error-manifest-invalid", {}},
      {install(ManifestError::TotalSizeExceeded{9, 8}), "error-manifest-invalid", {}},
      {install(ManifestError::InvalidExecutable{"game"}), "error-manifest-invalid", {}},

      {make<ServiceError>(ServiceError::UnsafeUrl{}), "error-service-unsafe-url", {}},
      {make<ServiceError>(ServiceError::Network{}), "error-service-network", {}},
      {make<ServiceError>(ServiceError::TooLarge{}), "error-service-too-large", {}},
      {make<ServiceError>(ServiceError::Invalid{}), "error-service-invalid", {}},

      {make<PreferencesError>(PreferencesError::Io{os(EIO)}), "error-preferences-io", {}},
      {make<PreferencesError>(
           PreferencesError::Json{core::json::JsonError(core::json::JsonError::Category::Eof, "x", 1, 1)}),
       "error-preferences-invalid",
       {}},
      {make<PreferencesError>(PreferencesError::Schema{}), "error-preferences-schema", {}},
      {make<PreferencesError>(PreferencesError::InUse{}), "error-preferences-in-use", {}},

      {make<StartError>(StartError::AccountBusy{}), "error-start-account-busy", {}},
      {make<StartError>(StartError::AccountChanged{}), "error-start-account-changed", {}},
      {make<StartError>(StartError::SignInRequired{"Ann"}), "error-start-sign-in-required", {"name"}},
      {make<StartError>(StartError::Quitting{}), "error-start-quitting", {}},
      {make<StartError>(StartError::Closing{}), "error-still-closing", {}},

      {make<SignInError>(SignInError::Auth{AuthError::Denied{}}), "error-auth-denied", {}},
      {make<SignInError>(SignInError::AlreadySignedIn{"Ann"}), "error-already-signed-in", {"name"}},
      {make<SignInError>(SignInError::Window{window_error}), "error-sign-in-window", {"reason"}},

      {make<RefreshTrouble>(RefreshTrouble::Thread{os(EAGAIN)}), "trouble-thread", {}},
      {make<RefreshTrouble>(RefreshTrouble::Jitter{os(EIO)}), "trouble-jitter", {}},
      {make<RefreshTrouble>(RefreshTrouble::Refresh{AuthError::Network{}}), "trouble-refresh", {"reason"}},
      {make<RefreshTrouble>(RefreshTrouble::NotSaved{AccountsError::Missing{}}),
       "sign-in-session-only",
       {"reason"}},
  };
}

// Ties three things together for a row: the mapping in code, the arguments named in the English
// catalog and the text in the UI languages. Renaming a message or an argument in one place but not
// the others fails here.
TEST(ErrorMessages, EveryVariantMapsToAMessageOfEveryLanguageWithItsArguments) {
  const auto english = english_message_arguments();
  const Catalogs catalogs = Catalogs::build(embedded_catalog_files());
  // Captures from the most detailed level up, so that even a trace event during the lookups below
  // reaches the check at the end.
  const tavrin::testing::ScopedCapture log(core::LevelFilter::Trace, "tavrin_start::i18n");
  for (const auto& row : every_variant()) {
    const auto message = error_message(*row.error);
    // Has to be an ASSERT, because the lines below dereference the message.
    ASSERT_TRUE(message.has_value()) << row.error->debug();
    EXPECT_EQ(message->id(), row.id) << row.error->debug();
    // The arguments are collected twice: the vector keeps their order for the comparison with the
    // row, while the set is compared with the names the English message uses, where order does not
    // matter.
    std::vector<std::string_view> names;
    ArgNames name_set;
    for (const auto& arg : message->args()) {
      names.push_back(arg.name);
      name_set.emplace(arg.name);
    }
    EXPECT_EQ(names, row.args) << row.error->debug();
    // Guards the at() call on the next line, which would throw for an id the English catalog
    // lacks.
    ASSERT_TRUE(english.contains(std::string(row.id))) << row.id;
    EXPECT_EQ(english.at(std::string(row.id)), name_set) << row.id;
    for (UiLanguage language : ui_languages) {
      // A result equal to the bare id counts as a message without text in that language.
      EXPECT_NE(catalogs.resolve(language, *message), row.id) << language_code(language) << "/" << row.id;
    }
  }
  // The mapping and the lookups must also be silent: a problem that still yields some text would
  // pass the checks above but show up as a log event.
  EXPECT_TRUE(log.events().empty());
}

// Arguments are read by position, so the order given in every_variant matters here too: for a file
// error the path is at 0 and the reason at 1.
TEST(ErrorMessages, ArgumentsCarryTheErrorsOwnWords) {
  const PatchError in_use = file_error(EBUSY);
  const auto file = error_message(InstallError(in_use));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file->args().at(0).value.as_text(), "/games/t/a.pak");
  EXPECT_EQ(*file->args().at(1).value.as_text(), os(EBUSY).text());

  const auto metadata =
      error_message(InstallError(PatchError::Metadata{ManifestError::Invalid{"index", "x"}}));
  ASSERT_TRUE(metadata);
  // The reason is a nested message, not finished text, so it can be resolved in the player's
  // language along with the outer one. The "index" and "x" of the manifest error do not appear in
  // it.
  EXPECT_EQ(*metadata->args().at(0).value.as_message(), LocalizedText("error-manifest-invalid"));

  const auto not_saved =
      error_message(RefreshTrouble(RefreshTrouble::NotSaved{AccountsError::CredentialStore{"x"}}));
  ASSERT_TRUE(not_saved);
  // A nested message keeps its own arguments: the "x" of the credential store error is the reason
  // inside the reason.
  EXPECT_EQ(*not_saved->args().at(0).value.as_message(),
            LocalizedText("error-accounts-keychain").with_str_arg("reason", "x"));

  const auto window = std::make_shared<OsError>(platform::ErrorKind::Other, "no display");
  const auto sign_in = error_message(SignInError(SignInError::Window{window}));
  ASSERT_TRUE(sign_in);
  // The window error has no message of its own type, so its reason is plain text, unlike the
  // nested messages above.
  EXPECT_EQ(*sign_in->args().at(0).value.as_text(), "no display");

  const auto http = error_message(InstallError(PatchError::Http{503, std::nullopt}));
  ASSERT_TRUE(http);
  // The status travels as a number, not as text. The retry delay is left out here, and the table's
  // row with 30 seconds has the same single argument.
  EXPECT_EQ(*http->args().at(0).value.as_number(), 503.0);

  // Resolves in the current UI language, which must be English at this point for the text to
  // match.
  EXPECT_EQ(resolve_localized_text(describe_error(InstallError(InstallError::ReleaseKeyChanged{}))),
            "Release key changed \u2014 reinstall from " + std::string(core::product_website_domain));
}

TEST(ErrorMessages, DiskSpaceShowsGigabytesWithTheLanguagesDecimalSign) {
  // PatchError is spelled out because the step from the struct to InstallError would otherwise
  // need two implicit conversions, and C++ allows one.
  const InstallError error = PatchError(PatchError::InsufficientSpace{5'368'709'120, 1'073'741'824});
  struct Row {
    UiLanguage language;
    const char* required;
    const char* available;
  };
  // Gigabytes here are units of 1,000,000,000 bytes: 5,368,709,120 bytes are 5.36870912, shown as
  // 5.4, and 1,073,741,824 bytes are 1.073741824, shown as 1.1.
  for (const Row& row : {Row{UiLanguage::En, "5.4", "1.1"}, Row{UiLanguage::Es, "5,4", "1,1"},
                         Row{UiLanguage::Fr, "5,4", "1,1"}}) {
    // Must be in place before error_message runs, because the figures become text, decimal sign
    // included, when the message is built and not when it is resolved.
    LanguageGuard guard(row.language);
    const auto message = error_message(error);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message->args().at(0).value.as_text(), row.required);
    EXPECT_EQ(*message->args().at(1).value.as_text(), row.available);
  }
  // Stays in force to the end of the test, so the format_decimal checks and the sentences below
  // also rely on the decimal point.
  LanguageGuard guard(UiLanguage::En);
  EXPECT_EQ(resolve_localized_text(*error_message(error)),
            "Not enough disk space (need 5.4 GB; 1.1 GB available)");
  // A value that rounds to zero still keeps its one decimal.
  EXPECT_EQ(format_decimal(0.04), "0.0");
  // Shows that no grouping signs are added. The value lies exactly halfway between .2 and .3, and
  // the tie goes to the even digit.
  EXPECT_EQ(format_decimal(1234567.25), "1234567.2");

  // Figures that round alike get the digits that tell them apart.
  struct Close {
    std::uint64_t required;
    std::uint64_t available;
    const char* text;
  };
  // With one decimal, 2.214 and 2.196 would both read 2.2, so the message would claim that 2.2 GB
  // are needed and 2.2 GB are there; two decimals give 2.21 and 2.20. The second pair differs by a
  // single byte and needs all nine decimals. Both figures get the same number of decimals.
  for (const Close& row : {
           Close{2'214'000'000, 2'196'000'000, "Not enough disk space (need 2.21 GB; 2.20 GB available)"},
           Close{2'200'000'001, 2'200'000'000,
                 "Not enough disk space (need 2.200000001 GB; 2.200000000 GB available)"},
       }) {
    EXPECT_EQ(resolve_localized_text(*error_message(
                  InstallError(PatchError(PatchError::InsufficientSpace{row.required, row.available})))),
              row.text);
  }
}

TEST(ErrorMessages, UnknownErrorsFallBackToTheirOwnText) {
  const OsError io = os(ENOENT);
  // A bare OsError has no message of its own, even though the same error inside a PatchError or an
  // AccountsError leads to one.
  EXPECT_FALSE(error_message(io).has_value());
  EXPECT_EQ(describe_error(io), LocalizedText("error-other").with_str_arg("detail", io.text()));
  // Patch and manifest errors only travel inside an installation error.
  EXPECT_EQ(describe_error(PatchError(PatchError::Busy{})).id(), "error-other");

  const auto no_release = std::make_shared<InstallError>(InstallError::NoRelease{});
  // Builds a chain of three: this error, "middle" and the InstallError. The known error sits two
  // steps down, so looking at the first source alone would not find it.
  const ContextError context("install task failed", std::make_shared<ContextError>("middle", no_release));
  // describe_error looks at the top error and does not follow its sources, hence the fallback for
  // the same object that the chain version resolves.
  EXPECT_EQ(describe_error(context).id(), "error-other");
  EXPECT_EQ(describe_error_chain(context), LocalizedText("error-install-no-release"));

  // No known error anywhere along the chain: the top error's own text.
  const ContextError unknown_chain("top text", std::make_shared<OsError>(io));
  EXPECT_EQ(describe_error_chain(unknown_chain),
            LocalizedText("error-other").with_str_arg("detail", "top text"));
}

// A failed game start arrives wrapped in a LaunchError: the chain finds the
// wrapped error's own message; only an error the launcher has no sentence
// for falls back, with the system's words as the detail.
TEST(ErrorMessages, EveryWrappedLaunchErrorGivesItsOwnMessage) {
  using core::game::LaunchError;
  struct Row {
    LaunchError error;
    LocalizedText expected;
  };
  // This error has no message at any level, so the last row ends in the fallback. There the detail
  // is the text of the LaunchError on top, and the row expects it to equal the text of the error
  // inside.
  const OsError io = os(EMFILE);
  const Row rows[] = {
      {LaunchError(InstallError(InstallError::NotInstalled{})), LocalizedText("error-install-not-installed")},
      {LaunchError(InstallError(InstallError::ServerUnavailable{})),
       LocalizedText("error-install-server-unavailable")},
      {LaunchError(InstallError(InstallError::Launch{os(ENOENT)})), LocalizedText("error-install-launch")},
      {LaunchError(InstallError(PatchError::Busy{})), LocalizedText("error-patch-busy")},
      {LaunchError(AuthError(AuthError::Network{})), LocalizedText("error-auth-network")},
      {LaunchError(AuthError(AuthError::Expired{})), LocalizedText("error-auth-expired")},
      {LaunchError(StartError(StartError::Quitting{})), LocalizedText("error-start-quitting")},
      {LaunchError(StartError(StartError::Closing{})), LocalizedText("error-still-closing")},
      {LaunchError(io), LocalizedText("error-other").with_str_arg("detail", io.text())},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe_error_chain(row.error), row.expected) << row.error.debug();
  }
}

}  // namespace
}  // namespace tavrin::launcher::i18n
