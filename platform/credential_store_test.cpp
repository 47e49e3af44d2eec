/*
 * Runs the same write, read, replace and delete checks against a memory store and a keyring store,
 * then checks text that the keyring must refuse, the text check by itself, and the lazy holder
 * that makes a store on first use. The parameterised tests work on the fixture's service and user
 * names, and its TearDown removes what they stored under them.
 */
#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include "platform/credential_store_fixture_test.h"

namespace tavrin::platform {
namespace {

// Folds the three outcomes of a read into one string, so that a single EXPECT_EQ tells them apart
// and a mismatch prints the error's text. A stored secret of "(none)" would look like a missing
// entry.
std::string read_text(CredentialStore& store, std::string_view service, std::string_view user) {
  auto secret = store.read_secret(service, user);
  if (!secret) return "error: " + secret.error().text();
  return secret->value_or("(none)");
}

class CredentialStoreTest : public StoreBackedTest {
 protected:
  const std::string service = unique_test_name("com.tavrin.test");
  const std::string user = unique_test_name("account");

  // GoogleTest runs this after a failed ASSERT as well, so a test that stops halfway leaves no
  // entry behind. The results are dropped because an entry may never have been written.
  void TearDown() override {
    if (store) {
      (void)store->delete_secret(service, user);
      (void)store->delete_secret(service, user + "-other");
    }
  }
};

TEST_P(CredentialStoreTest, SecretIsWrittenReplacedReadAndDeleted) {
  EXPECT_EQ(read_text(*store, service, user), "(none)");
  ASSERT_TRUE(store->write_secret(service, user, "refresh-1"));
  EXPECT_EQ(read_text(*store, service, user), "refresh-1");
  // Written over the first secret with no delete between. The last two characters take two and
  // three bytes in UTF-8, so the next read also shows that text beyond ASCII survives.
  ASSERT_TRUE(store->write_secret(service, user, "refresh-2 \u00e9\u2022"));
  EXPECT_EQ(read_text(*store, service, user), "refresh-2 \u00e9\u2022");
  ASSERT_TRUE(store->delete_secret(service, user));
  EXPECT_EQ(read_text(*store, service, user), "(none)");
  EXPECT_TRUE(store->delete_secret(service, user)) << "deleting a missing entry succeeds";
}

TEST_P(CredentialStoreTest, EntriesAreKeptApartByServiceAndUser) {
  const std::string other_service = service + "-other";
  ASSERT_TRUE(store->write_secret(service, user, "mine"));
  ASSERT_TRUE(store->write_secret(service, user + "-other", "theirs"));
  EXPECT_EQ(read_text(*store, other_service, user), "(none)");
  // Removing the neighbour's entry must leave this user's secret in place.
  ASSERT_TRUE(store->delete_secret(service, user + "-other"));
  EXPECT_EQ(read_text(*store, service, user), "mine");
}

INSTANTIATE_TEST_SUITE_P(Stores, CredentialStoreTest,
                         ::testing::Values(StoreKind::Memory, StoreKind::Keyring), store_kind_name);

// D-Bus carries UTF-8 without NUL characters only.
class KeyringTextTest : public CredentialStoreTest {};

TEST_P(KeyringTextTest, TextTheBusCannotCarryIsRefused) {
  // The length of 3 is needed: built from the bare literal, the string would end at the NUL and be
  // a valid "a".
  for (const std::string& bad : {std::string("a\0b", 3), std::string("\xff\xfe")}) {
    auto as_user = store->write_secret(service, bad, "s");
    ASSERT_FALSE(as_user);
    EXPECT_TRUE(as_user.error().is<CredentialError::PlatformFailure>()) << as_user.error().debug();
    EXPECT_FALSE(store->write_secret(service, user, bad));
    EXPECT_FALSE(store->read_secret(bad, user));
  }
  // The loop tried to write bad secrets under this valid pair of names, so a refused write must
  // leave no entry.
  EXPECT_EQ(read_text(*store, service, user), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Stores, KeyringTextTest, ::testing::Values(StoreKind::Keyring), store_kind_name);

TEST(CredentialText, OnlyWellFormedUtf8WithoutNulIsTaken) {
  struct Case {
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {"", true},
      {"com.tavrin.launcher", true},
      {"j\u00f6rg \u2022 \U0001F600", true},
      {std::string("a\0b", 3), false},
      {"\xff\xfe", false},
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong '/'
      {"\xed\xa0\x80", false},      // an encoded surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    auto checked = check_credential_text(c.text, "the user name");
    EXPECT_EQ(checked.has_value(), c.taken) << c.text;
    if (!checked) {
      EXPECT_TRUE(checked.error().is<CredentialError::PlatformFailure>());
      // The label passed in appears in the message, the refused text does not. Text with a NUL
      // gets this same message.
      EXPECT_EQ(checked.error().text(), "the secure storage service failed: the user name is not UTF-8 text");
    }
  }
}

TEST(LazyCredentialStore, MakesTheStoreOnceAndKeepsIt) {
  int made = 0;
  LazyCredentialStore lazy([&]() -> std::expected<std::shared_ptr<CredentialStore>, CredentialError> {
    ++made;
    return std::make_shared<MemoryCredentialStore>();
  });
  EXPECT_EQ(made, 0);
  auto first = open_credential_store(lazy, "svc", "a");
  auto second = open_credential_store(lazy, "svc", "b");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(first->store, second->store);
  ASSERT_TRUE(write_stored_secret(*first, "x"));
  EXPECT_EQ(read_stored_secret(*first).value(), "x");
  // Both entries share one store, yet the secret written for "a" must not show up for "b".
  EXPECT_EQ(read_stored_secret(*second).value(), std::nullopt);
}

// The attempt number is part of the error text, so a second call of the maker would show up as
// "attempt 2" as well as in the count.
TEST(LazyCredentialStore, FailureToMakeTheStoreIsKeptForTheRun) {
  int attempts = 0;
  LazyCredentialStore lazy([&]() -> std::expected<std::shared_ptr<CredentialStore>, CredentialError> {
    ++attempts;
    return std::unexpected(
        CredentialError::NoStorageAccess{"no session bus (attempt " + std::to_string(attempts) + ")"});
  });
  for (int i = 0; i < 3; ++i) {
    auto entry = open_credential_store(lazy, "svc", "a");
    ASSERT_FALSE(entry);
    EXPECT_EQ(fmt_credential_error(entry.error()),
              "no secure storage service is reachable: no session bus (attempt 1)");
  }
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace tavrin::platform
