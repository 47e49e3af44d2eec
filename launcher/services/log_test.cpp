/*
 * Checks what is removed from text: home folders, credentials and e-mail addresses. The home
 * folders come from variables that a HomeVariables object sets, so it has to be in scope during
 * the call, and from the folder of the build machine. Masked addresses are computed with the
 * masking function itself, so these tests do not fix their form.
 */
#include "launcher/services/log.h"

#include <gtest/gtest.h>

#include "bugreport/redact.h"
#include "core/auth/email_mask.h"
#include "launcher/services/build_info.h"
#include "launcher/services/home_variables_for_tests.h"

namespace tavrin::launcher::services {
namespace {

TEST(RedactHomePaths, ReplacesEachHomeFolderInBothSlashSpellings) {
  struct Case {
    const char* home;
    const char* profile;
    std::string_view text;
    std::string_view redacted;
  };
  // The texts of the last four cases come back unchanged. An empty home, a lone slash and one that
  // is not valid UTF-8 are not used for replacing at all.
  const Case cases[] = {
      {nullptr, "C:\\Users\\player", "C:\\Users\\player\\x and C:/Users/player/y", "~\\x and ~/y"},
      {"/home/ann", nullptr, "/home/ann/a.cpp:3 and /home/ann/b", "~/a.cpp:3 and ~/b"},
      {"/home/ann", "C:\\Users\\ann", "/home/ann C:\\Users\\ann", "~ ~"},
      // Exact on Linux: another case is another folder.
      {nullptr, "C:\\Users\\player", "c:\\users\\player\\x", "c:\\users\\player\\x"},
      {"", "", "/home/ann/x", "/home/ann/x"},
      // A root home would turn every slash into "~".
      {"/", nullptr, "/usr/lib/x", "/usr/lib/x"},
      {"/home/a\xFF", nullptr, "/home/a\xFF/x", "/home/a\xFF/x"},
  };
  for (const auto& c : cases) {
    HomeVariables variables(c.home, c.profile);
    EXPECT_EQ(redact_home_paths(c.text), c.redacted) << c.text;
  }
}

TEST(RedactHomePaths, HidesTheBuildMachinesHomeFolder) {
  const std::string build_home(build_home_folder());
  // An empty folder or one made only of slashes leaves nothing to look for, so the test is
  // reported as skipped, not passed.
  if (build_home.find_first_not_of('/') == std::string::npos) GTEST_SKIP() << "built without a home folder";
  // With no home given here, only the build machine's folder can account for the "~".
  HomeVariables variables(nullptr, nullptr);
  EXPECT_EQ(redact_home_paths("panicked at " + build_home + "/src/a.cpp:1:2"), "panicked at ~/src/a.cpp:1:2");
}

TEST(RedactForeignText, HidesCredentialsMasksTheAddressesAndHidesTheHomeFolder) {
  HomeVariables variables("/home/ann", nullptr);
  EXPECT_EQ(redact_foreign_text("/home/ann/x.qml: ann@example.org"),
            "~/x.qml: " + core::auth::mask_emails_in_text("ann@example.org"));
  // Parameter names stay readable and only their values are hidden.
  EXPECT_EQ(redact_foreign_text("https://id.example/cb?code=C1&state=S1 for ann@example.org at /home/ann"),
            "https://id.example/cb?code=[redacted]&state=[redacted] for " +
                core::auth::mask_emails_in_text("ann@example.org") + " at ~");
  // A source's lines one after the other: the key ends one, its value starts
  // the next.
  bugreport::RedactCarry carry;
  // The first line comes back unchanged, but the carry remembers that a value is due, so the next
  // call hides "S9" and keeps the spacing and quotes around it.
  EXPECT_EQ(redact_foreign_text(R"({"refreshToken":)", &carry), R"({"refreshToken":)");
  EXPECT_EQ(redact_foreign_text(R"(  "S9"})", &carry), R"(  "[redacted]"})");
  EXPECT_EQ(redact_foreign_text(R"("refreshToken":)"), R"("refreshToken":)");
}

}  // namespace
}  // namespace tavrin::launcher::services
