/*
 * Checks that the two halves of a saved account, its entry in accounts.json and its refresh token
 * in a credential store, change together. The fixture joins a temporary folder, a fake clock, a
 * fake identity service and an AccountsStore, and its cases store, resume, forget or sign out an
 * account and then look at the file and the secret separately. Further tests drive the file
 * functions without a credential store, and others use stores that refuse a write or cannot be
 * opened. Failures are compared as text, so the exact error is part of what is tested.
 */
#include "core/auth/accounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/credential_store_fixture_test.h"
#include "testing/fake_clock.h"
#include "testing/fake_identity_service.h"
#include "testing/temp_dir.h"

namespace tavrin::core::auth {
namespace {

using namespace std::chrono_literals;
using platform::StoreKind;
using testing::FakeIdentityService;
using testing::read_file;
using ::testing::StartsWith;
using testing::write_file;

// Only the success flag and the error are read, so this also serves results that carry no value,
// and a failed comparison prints the error itself.
template <typename T>
std::string outcome_of(const std::expected<T, AccountsError>& outcome) {
  return outcome ? "ok" : outcome.error().debug();
}

std::int64_t seconds_of(const platform::WallClock& clock) {
  return static_cast<std::int64_t>(platform::unix_seconds(clock.wall_now()));
}

// A client of an identity service that no longer listens: every request
// fails to connect.
AuthClient unreachable_client() {
  std::string issuer;
  {
    // The server lives only to the end of this block. Its address is read while it exists, so it
    // is well formed and passes the issuer check, yet nothing listens there afterwards.
    testing::HttpsServer gone;
    issuer = gone.base_url();
  }
  // Building a client checks the issuer and forms the endpoint addresses without sending a
  // request, so the dereference holds although the server is gone.
  return *new_auth_client(
      AuthConfig{*parse_url(issuer), FakeIdentityService::client_id, FakeIdentityService::audience},
      {.client_version = FakeIdentityService::client_version});
}

// The same suite against the in-memory store and the real keyring.
class AccountsTest : public platform::StoreBackedTest {
 protected:
  void SetUp() override {
    StoreBackedTest::SetUp();
    // A skip or fatal failure raised inside the base SetUp returns only from that function, so it
    // has to be checked here before `store` is used.
    if (IsSkipped() || HasFatalFailure()) return;
    identity_.set_account({.sub = subject_, .name = "Alice", .email = std::nullopt});
    // The `config` folder is not created here. A case that writes the file directly must create
    // the folder first, while save_accounts does so by itself.
    accounts_ = std::make_shared<AccountsStore>(dir_ / "config" / "accounts.json",
                                                std::make_shared<platform::LazyCredentialStore>(store));
    refreshes_ = std::make_unique<RefreshCoordinator>(accounts_);
  }
  void TearDown() override {
    // TearDown runs even when SetUp was skipped or failed, so `store` may be null. Secrets in a
    // real keyring outlive the process, hence both subjects are deleted; the results are ignored
    // because many cases leave nothing to delete.
    if (store) {
      (void)store->delete_secret(credential_service, subject_);
      (void)store->delete_secret(credential_service, other_);
    }
  }

  const std::filesystem::path& path() const { return accounts_->accounts_path(); }

  // A signed-in session of `subject` whose refresh token the service accepts.
  AccountSession signed_in(const std::string& subject, std::string name = "Alice") {
    // The service's account is switched before the token is issued. `name` is copied here because
    // it is moved into the session below.
    identity_.set_account({.sub = subject, .name = name, .email = std::nullopt});
    // The access token is a fixed text that the service did not issue; only the refresh token
    // comes from the service.
    return AccountSession{.subject = subject,
                          .display_name = std::move(name),
                          .access_token = "access",
                          .refresh_token = identity_.issue_refresh_token(),
                          .lifetime = 300s,
                          .obtained = clock_.steady_now()};
  }

  std::optional<std::string> stored_secret(const std::string& subject) const {
    return accounts_->stored_refresh_token(subject);
  }
  std::vector<std::string> listed() const {
    auto accounts = load_accounts(path());
    // A function that returns a value cannot use ASSERT, so a failed load is recorded here and an
    // empty list returned. A caller expecting an empty list still fails through this line.
    EXPECT_TRUE(accounts) << accounts.error().debug();
    std::vector<std::string> subjects;
    if (accounts) {
      for (const StoredAccount& account : *accounts) subjects.push_back(account.sub);
    }
    return subjects;
  }

  testing::TempDir dir_;
  // Declaration order matters from here on: `identity_` holds on to the clock, and `client_` is
  // built from the configuration of `identity_`.
  testing::FakeClock clock_;
  FakeIdentityService identity_{clock_};
  AuthClient client_ = *new_auth_client(identity_.auth_config(), identity_.client_options());
  // Secrets are filed under the subject, so unique names keep a run from meeting entries of other
  // runs in a shared keyring.
  const std::string subject_ = platform::unique_test_name("account");
  const std::string other_ = platform::unique_test_name("other");
  std::shared_ptr<AccountsStore> accounts_;
  std::unique_ptr<RefreshCoordinator> refreshes_;
};

TEST_P(AccountsTest, StoredAccountIsListedAndResumed) {
  const AccountSession session = signed_in(subject_);
  ASSERT_EQ(outcome_of(store_account(*accounts_, session, clock_)), "ok");
  EXPECT_EQ(stored_secret(subject_), session.refresh_token);
  EXPECT_EQ(load_accounts(path()).value(),
            (std::vector<StoredAccount>{{subject_, "Alice", seconds_of(clock_)}}));
  EXPECT_EQ(read_file(path()).find(*session.refresh_token), std::string::npos)
      << "the secret stays out of the file";

  // Separates the time of storing from the time of resuming. Without this step the last check
  // would pass even if resuming left `last_used` alone.
  clock_.advance(60s);
  auto resumed =
      resume_account(*accounts_, client_, *refreshes_, load_accounts(path()).value().front(), clock_);
  ASSERT_TRUE(resumed) << resumed.error().debug();
  EXPECT_EQ(resumed->warning, std::nullopt);
  EXPECT_EQ(resumed->session.subject, subject_);
  EXPECT_TRUE(identity_.access_token_valid(resumed->session.access_token));
  EXPECT_EQ(load_accounts(path()).value().front().last_used, seconds_of(clock_));
}

TEST_P(AccountsTest, StoringAgainMovesTheAccountToTheFrontWithItsNewNameAndTime) {
  ASSERT_EQ(outcome_of(store_account(*accounts_, signed_in(subject_), clock_)), "ok");
  clock_.advance(10s);
  ASSERT_EQ(outcome_of(store_account(*accounts_, signed_in(other_, "Bob"), clock_)), "ok");
  clock_.advance(10s);
  // The third store reuses the first subject, 20 s after its first entry, so the list must still
  // hold two entries, not three.
  ASSERT_EQ(outcome_of(store_account(*accounts_, signed_in(subject_, "Alice B. alice@example.org"), clock_)),
            "ok");
  const auto accounts = load_accounts(path()).value();
  ASSERT_EQ(accounts.size(), 2u);
  // The address in the name comes back masked: "alice" keeps its first two letters, "example" its
  // first, and the ending ".org" stays.
  EXPECT_EQ(accounts[0], (StoredAccount{subject_, "Alice B. al\u2022\u2022\u2022@e\u2022\u2022\u2022.org",
                                        seconds_of(clock_)}));
  EXPECT_EQ(accounts[1].sub, other_);
}

TEST_P(AccountsTest, SessionWithoutRefreshTokenStoresNothing) {
  AccountSession session = signed_in(subject_);
  session.refresh_token.reset();
  EXPECT_EQ(outcome_of(store_account(*accounts_, session, clock_)), "NoRefreshToken");
  // The refusal comes before any write, so not even an empty list is left behind.
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_EQ(stored_secret(subject_), std::nullopt);
}

TEST_P(AccountsTest, CorruptAccountsFileIsKeptAndGetsNoOrphanSecret) {
  std::filesystem::create_directories(path().parent_path());
  // JSON cut off in the middle, so loading fails with a parse error instead of counting as a
  // missing file.
  write_file(path(), "[{\"sub\":");
  EXPECT_THAT(outcome_of(load_accounts(path())), StartsWith("Json("));
  const auto stored = store_account(*accounts_, signed_in(subject_), clock_);
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().is<AccountsError::Json>()) << stored.error().debug();
  // A secret left here would have no entry in the file, and nothing that works from the list could
  // find it again.
  EXPECT_EQ(stored_secret(subject_), std::nullopt);
  EXPECT_THAT(outcome_of(forget_account(*accounts_, subject_)), StartsWith("Json("));
  // Neither the failed store nor the failed forget replaced the unreadable text with a fresh list.
  EXPECT_EQ(read_file(path()), "[{\"sub\":");
}

TEST_P(AccountsTest, MissingSecretGivesMissingAndForgetsTheAccount) {
  const StoredAccount saved{subject_, "Alice", 5};
  // Writing the entries straight to the file gives accounts whose secrets were never stored.
  ASSERT_TRUE(save_accounts(path(), {saved, {other_, "Bob", 4}}));
  const auto resumed = resume_account(*accounts_, client_, *refreshes_, saved, clock_);
  ASSERT_FALSE(resumed);
  EXPECT_TRUE(resumed.error().is<AccountsError::Missing>());
  // Only the account being resumed is dropped. The other one also has no secret, but nobody asked
  // for it.
  EXPECT_EQ(listed(), std::vector<std::string>{other_});
}

TEST_P(AccountsTest, RejectedRefreshTokenForgetsTheAccount) {
  ASSERT_TRUE(store_account(*accounts_, signed_in(subject_), clock_));
  // The queued answer replaces the service's normal one for the next token request, so a token it
  // would otherwise accept is refused.
  identity_.queue_token_reply(FakeIdentityService::oauth_error(400, "invalid_grant"));
  const auto resumed =
      resume_account(*accounts_, client_, *refreshes_, load_accounts(path())->front(), clock_);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().debug(), "Auth(Expired)");
  // A refused token cannot work later, so both halves are removed, unlike after a network failure.
  EXPECT_EQ(stored_secret(subject_), std::nullopt);
  EXPECT_TRUE(listed().empty());
}

TEST_P(AccountsTest, RefreshWithoutNetworkKeepsTheAccount) {
  const AccountSession session = signed_in(subject_);
  ASSERT_TRUE(store_account(*accounts_, session, clock_));
  // No answer says nothing about the token. It may still be good, so the secret and the entry must
  // both survive for a later try.
  const auto resumed =
      resume_account(*accounts_, unreachable_client(), *refreshes_, load_accounts(path())->front(), clock_);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().debug(), "Auth(Network)");
  EXPECT_EQ(stored_secret(subject_), session.refresh_token);
  EXPECT_EQ(listed(), std::vector<std::string>{subject_});
}

TEST_P(AccountsTest, SignOutRevokesAndForgets) {
  const AccountSession session = signed_in(subject_);
  ASSERT_TRUE(store_account(*accounts_, session, clock_));
  EXPECT_EQ(outcome_of(sign_out_account(*accounts_, client_, session)), "ok");
  // Signing out has three effects, checked in turn: the service no longer accepts the token, the
  // secret is gone, and the entry is gone.
  EXPECT_FALSE(identity_.refresh_token_valid(*session.refresh_token));
  EXPECT_EQ(stored_secret(subject_), std::nullopt);
  EXPECT_TRUE(listed().empty());
}

TEST_P(AccountsTest, FailedRevocationStillSignsOutHere) {
  const AccountSession session = signed_in(subject_);
  ASSERT_TRUE(store_account(*accounts_, session, clock_));
  // The service answers the revocation with a server error. The caller gets that error, but the
  // local removal must not depend on it.
  identity_.set_revoke_status(500);
  const auto signed_out = sign_out_account(*accounts_, client_, session);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().debug(), "Revoke(Rejected(\"500 Internal Server Error\"))");
  EXPECT_TRUE(signed_out.error().text().starts_with("Signed out here"));
  EXPECT_EQ(stored_secret(subject_), std::nullopt);
  EXPECT_TRUE(listed().empty());
}

TEST_P(AccountsTest, ForgettingAnAccountWithoutSecretRemovesItsEntry) {
  // Entry without a secret: deleting a secret that does not exist must not count as a failure, in
  // either kind of store.
  ASSERT_TRUE(save_accounts(path(), {{subject_, "Alice", 5}}));
  EXPECT_EQ(outcome_of(forget_account(*accounts_, subject_)), "ok");
  EXPECT_TRUE(listed().empty());
}

// Runs each case of the fixture once per store kind; the last argument names the variant in the
// test output.
INSTANTIATE_TEST_SUITE_P(Stores, AccountsTest, ::testing::Values(StoreKind::Memory, StoreKind::Keyring),
                         platform::store_kind_name);

// ---- accounts.json on its own

TEST(AccountsFile, MissingFileIsAnEmptyListAndSavingCreatesTheFolder) {
  testing::TempDir dir;
  const auto path = dir / "a" / "b" / "accounts.json";
  // A file that does not exist yet reads as no accounts, not as an error.
  EXPECT_TRUE(load_accounts(path).value().empty());
  ASSERT_TRUE(save_accounts(path, {{"s", "n", 1}}));
  // Pins the file byte for byte: member order, two-space indentation and the final newline.
  EXPECT_EQ(read_file(path),
            "[\n  {\n    \"sub\": \"s\",\n    \"name\": \"n\",\n    \"last_used\": 1\n  }\n]\n");
  // A bare file name has no parent folder, so it is refused instead of being written to the
  // working directory.
  EXPECT_EQ(outcome_of(save_accounts("accounts.json", {})),
            "Io(OsError { kind: InvalidInput, message: \"accounts path has no parent\" })");
}

TEST(AccountsFile, StoredNamesAreReadMaskedAndOnOneLine) {
  testing::TempDir dir;
  // In a raw string the escapes reach the JSON reader undecoded. They stand for a line break and
  // U+202E, the right-to-left override, which would reverse the text shown after it.
  write_file(dir / "accounts.json",
             R"json([{"sub":"s","name":"Bob (bob@example.com)\r\n\u202eX","last_used":3}])json");
  // The file was written by hand, so the masking must happen on reading. The line break and the
  // override together leave a single space.
  EXPECT_EQ(load_accounts(dir / "accounts.json").value().front().name,
            "Bob (bo\u2022\u2022\u2022@e\u2022\u2022\u2022.com) X");
}

TEST(AccountsFile, RestoringAnOrderKeepsEveryEntryAsItWas) {
  testing::TempDir dir;
  const auto path = dir / "accounts.json";
  const std::vector<StoredAccount> saved = {{"a", "Ann", 3}, {"b", "Bob", 2}, {"c", "Cy", 1}};
  // Subjects named in `order` come first, in that order; saved ones it leaves out follow in their
  // old order, and unknown ones are skipped. So {"gone", "c"} gives c, a, b.
  const struct {
    std::vector<std::string> order;
    std::vector<std::string> expected;
  } cases[] = {
      {{"c", "a", "b"}, {"c", "a", "b"}}, {{"b", "c"}, {"b", "c", "a"}}, {{"gone", "c"}, {"c", "a", "b"}},
      {{"a", "b", "c"}, {"a", "b", "c"}}, {{}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.order));
    // Every round starts from the same list, because the previous one rewrote the file.
    ASSERT_TRUE(save_accounts(path, saved));
    ASSERT_EQ(outcome_of(restore_account_order(path, c.order)), "ok");
    const auto accounts = load_accounts(path).value();
    std::vector<std::string> order;
    for (const StoredAccount& account : accounts) {
      order.push_back(account.sub);
      // Compares the whole entry with the saved one of the same subject, so a changed name or time
      // would show as well.
      EXPECT_EQ(account, *std::ranges::find(saved, account.sub, &StoredAccount::sub));
    }
    EXPECT_EQ(order, c.expected);
  }

  // A corrupt file stays as it was.
  write_file(path, "{");
  const std::vector<std::string> order = {"b"};
  EXPECT_THAT(outcome_of(restore_account_order(path, order)), StartsWith("Json("));
  EXPECT_EQ(read_file(path), "{");
}

// ---- A credential store that fails

class RefusingStore final : public platform::CredentialStore {
 public:
  // Reading finds nothing and deleting succeeds, so a failure seen with this store can only come
  // from writing the secret.
  std::expected<std::optional<std::string>, platform::CredentialError> read_secret(
      std::string_view, std::string_view) override {
    return std::nullopt;
  }
  std::expected<void, platform::CredentialError> write_secret(std::string_view, std::string_view,
                                                              std::string_view) override {
    return std::unexpected(platform::CredentialError::PlatformFailure{"the keyring is locked"});
  }
  std::expected<void, platform::CredentialError> delete_secret(std::string_view, std::string_view) override {
    return {};
  }
};

TEST(AccountsWithFailingStore, SecretThatCannotBeWrittenTakesTheAccountOutOfTheFile) {
  testing::TempDir dir;
  testing::FakeClock clock;
  const AccountsStore accounts(dir / "accounts.json", std::make_shared<platform::LazyCredentialStore>(
                                                          std::make_shared<RefusingStore>()));
  // "sub-1" is listed beforehand, so the test shows an existing entry being removed, not merely a
  // new one left out.
  ASSERT_TRUE(save_accounts(accounts.accounts_path(), {{"sub-1", "Alice", 1}, {"sub-2", "Bob", 1}}));
  const AccountSession session{.subject = "sub-1", .display_name = "Alice", .refresh_token = "r"};
  EXPECT_EQ(outcome_of(store_account(accounts, session, clock)),
            "CredentialStore(\"the secure storage service failed: the keyring is locked\")");
  // An entry whose secret could not be written could not be resumed. Bob's entry keeps its name
  // and time.
  EXPECT_EQ(load_accounts(accounts.accounts_path()).value(),
            (std::vector<StoredAccount>{{"sub-2", "Bob", 1}}));
}

TEST(AccountsWithFailingStore, UnavailableStoreFailsEveryOperationWithTheSameReason) {
  testing::TempDir dir;
  testing::FakeClock clock;
  FakeIdentityService identity(clock);
  const AuthClient client = *new_auth_client(identity.auth_config(), identity.client_options());
  int attempts = 0;
  const auto accounts = std::make_shared<AccountsStore>(
      dir / "accounts.json",
      std::make_shared<platform::LazyCredentialStore>(
          [&]() -> std::expected<std::shared_ptr<platform::CredentialStore>, platform::CredentialError> {
            // Counts how often the lazy store tries to open the real one.
            ++attempts;
            return std::unexpected(platform::CredentialError::NoStorageAccess{"no session bus"});
          }));
  RefreshCoordinator refreshes(accounts);
  const std::string reason = "CredentialStore(\"no secure storage service is reachable: no session bus\")";
  const StoredAccount saved{"sub-1", "Alice", 1};
  ASSERT_TRUE(save_accounts(accounts->accounts_path(), {saved}));

  EXPECT_EQ(outcome_of(store_account(*accounts, {.subject = "sub-1", .refresh_token = "r"}, clock)), reason);
  EXPECT_TRUE(load_accounts(accounts->accounts_path()).value().empty());
  // The failed store above took the entry out, so it is put back for the resume and forget that
  // follow.
  ASSERT_TRUE(save_accounts(accounts->accounts_path(), {saved}));
  EXPECT_EQ(outcome_of(resume_account(*accounts, client, refreshes, saved, clock)), reason);
  EXPECT_EQ(outcome_of(forget_account(*accounts, "sub-1")), reason);
  // Three operations failed but the store was opened once: the first failure is remembered and
  // reported again.
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace tavrin::core::auth
