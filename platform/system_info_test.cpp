#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace tavrin::platform {
namespace {

TEST(SystemInfo, OsReleasePrettyNameUndoesShellQuoting) {
  struct Case {
    std::string_view text;
    std::string_view name;
  };
  const Case cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'", "Arch Linux"},
      {"PRETTY_NAME=Plain", "Plain"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"", "Say \"hi\" \\ $HOME"},
      {"PRETTY_NAME='it''s'", "its"},
      {"ID=debian\n# PRETTY_NAME=no\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(os_release_pretty_name(c.text), c.name) << c.text;
}

TEST(SystemInfo, CpuinfoModelNameIsTheFirstProcessorsTrimmed) {
  EXPECT_EQ(cpuinfo_model_name("processor\t: 0\nmodel name\t:  AMD EPYC 7B13  \n"
                               "processor\t: 1\nmodel name\t: other\n"),
            "AMD EPYC 7B13");
  EXPECT_EQ(cpuinfo_model_name("processor\t: 0\nHardware\t: BCM2835\n"), "");
}

TEST(SystemInfo, ReadsTheRunningMachine) {
  const SystemInfo info = read_system_info();
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(info.os_name, "Linux");
  EXPECT_EQ(info.os_kernel, names.release);
  EXPECT_EQ(info.os_arch, names.machine);
  EXPECT_GE(info.cpu_threads, 1u);
  EXPECT_GT(info.memory_total_bytes, 0u);
}

}  // namespace
}  // namespace tavrin::platform
