// The per-user folders of Linux: XDG variables with fall-backs under $HOME.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/system_paths.h"
#include "testing/scoped_env.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;

TEST(SystemPaths, FollowXdgWithHomeFallbacks) {
  struct Row {
    std::optional<std::string> xdg_config;
    std::optional<std::string> xdg_data;
    fs::path config;
    fs::path data;
  };
  // The empty and the relative values must lead to the same folders as the first row, since
  // absolute_env rejects both.
  const Row rows[] = {
      {std::nullopt, std::nullopt, "/home/p/.config", "/home/p/.local/share"},
      {"/xdg/config", "/xdg/data", "/xdg/config", "/xdg/data"},
      {"", "", "/home/p/.config", "/home/p/.local/share"},
      {"relative/config", "relative/data", "/home/p/.config", "/home/p/.local/share"},
  };
  // With an absolute HOME the account entry is never consulted, so the result does not depend on
  // who runs the test.
  ScopedEnv home("HOME", "/home/p");
  for (const auto& row : rows) {
    ScopedEnv config("XDG_CONFIG_HOME", row.xdg_config);
    ScopedEnv data("XDG_DATA_HOME", row.xdg_data);
    // An expected that holds an error never equals a path, so this comparison covers failure too.
    EXPECT_EQ(user_config_dir(), row.config);
    EXPECT_EQ(user_data_dir(), row.data);
  }
}

}  // namespace
}  // namespace tavrin::platform
