/*
 * Checks the name parsers against literal texts, which works alike on each platform, and then
 * reads the running machine once. The table tests print the input text when a row fails.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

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
  // The second processor has another name, so a parser that ran past its first match would be
  // caught.
  EXPECT_EQ(cpuinfo_model_name("processor\t: 0\nmodel name\t:  AMD EPYC 7B13  \n"
                               "processor\t: 1\nmodel name\t: other\n"),
            "AMD EPYC 7B13");
  // Lines with a colon but another key are passed over, which leaves the name empty.
  EXPECT_EQ(cpuinfo_model_name("processor\t: 0\nHardware\t: BCM2835\n"), "");
}

TEST(SystemInfo, TrimBlanksTakesBlanksOffBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"  Intel(R) Core(TM) i7  ", "Intel(R) Core(TM) i7"},
      {"\t\r\nname\n", "name"},
      {"a \t b", "a \t b"},
      {" \t\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_blanks(c.text), c.trimmed) << c.text;
}

TEST(SystemInfo, WindowsElevenIsToldByItsBuildNumber) {
  struct Case {
    std::string_view registry;
    std::uint32_t build;
    std::string_view name;
  };
  // Builds 21999 and 22000 lie on either side of the limit. "Windows 100" shows that a longer
  // number is not taken for 10, and "Win" is shorter than the prefix itself.
  const Case cases[] = {
      {"Windows 10 Pro", 19045, "Windows 10 Pro"},
      {"Windows 10 Pro", 22631, "Windows 11 Pro"},
      {"Windows 10 Home", 22000, "Windows 11 Home"},
      {"Windows 10", 26100, "Windows 11"},
      {" Windows 10 Enterprise ", 21999, "Windows 10 Enterprise"},
      {"Windows 100", 22631, "Windows 100"},
      {"Windows Server 2022 Datacenter", 20348, "Windows Server 2022 Datacenter"},
      {"Win", 22631, "Win"},
      {"", 22631, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_product_name(c.registry, c.build), c.name) << c.registry;
}

// Every field is filled on the machines this runs on (Linux and Wine).
TEST(SystemInfo, ReadsTheRunningMachine) {
  const SystemInfo info = read_system_info();
  // The name and os_type come from the same platform's source, so the two must agree.
  EXPECT_EQ(info.os_name, os_type() == "windows" ? "Windows" : "Linux");
  EXPECT_FALSE(info.os_version.empty());
  EXPECT_FALSE(info.os_kernel.empty());
  EXPECT_FALSE(info.os_arch.empty());
  EXPECT_FALSE(info.cpu_name.empty());
  EXPECT_GE(info.cpu_threads, 1u);
  EXPECT_GT(info.memory_total_bytes, 0u);
}

}  // namespace
}  // namespace tavrin::platform
