// The credential stores that store-backed tests run against: the in-memory
// store always, and the real desktop keyring when TAVRIN_KEYRING_TESTS=1
// says that a private session bus with an unlocked keyring is up (test.sh
// starts one, and picks these cases by the "/Keyring" in their names). The
// Windows build runs the same cases against the Credential Manager of its
// throw-away Wine prefix.
// Without it the keyring cases skip, so a plain ctest run never writes into
// the developer's own keyring; with it, a keyring that cannot be reached
// fails the test instead of skipping it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "platform/random.h"

namespace tavrin::platform {

enum class StoreKind { Memory, Keyring };

inline std::string store_kind_name(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::Memory ? "Memory" : "Keyring";
}

inline void PrintTo(StoreKind kind, std::ostream* out) {
  *out << (kind == StoreKind::Memory ? "Memory" : "Keyring");
}

inline bool keyring_tests_enabled() {
  const char* value = std::getenv("TAVRIN_KEYRING_TESTS");
  return value != nullptr && std::string_view(value) == "1";
}

// A name no other test process shares the keyring with.
inline std::string unique_test_name(std::string_view prefix) {
  return std::string(prefix) + "-" + random_alphanumeric(12).value_or("fixed");
}

// A fixture whose SetUp gives `store` for the parameter, or skips.
class StoreBackedTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreKind::Memory) {
      store = std::make_shared<MemoryCredentialStore>();
      return;
    }
    if (!keyring_tests_enabled()) {
      GTEST_SKIP() << "the keyring runs only with TAVRIN_KEYRING_TESTS=1 on a private session bus (test.sh)";
    }
    auto opened = open_system_credential_store();
    ASSERT_TRUE(opened) << opened.error().text();
    store = std::move(*opened);
  }

  std::shared_ptr<CredentialStore> store;
};

}  // namespace tavrin::platform
