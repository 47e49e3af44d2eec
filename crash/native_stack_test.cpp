#include "crash/native_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/system_paths.h"

namespace tavrin::crash {
namespace {

// "module+0xHEX": a module name without folder, then upper-case hex digits.
bool is_stack_line(std::string_view line) {
  const auto plus = line.rfind("+0x");
  if (plus == std::string_view::npos || plus == 0) return false;
  if (line.substr(0, plus).find('/') != std::string_view::npos) return false;
  const auto hex = line.substr(plus + 3);
  return !hex.empty() && hex.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Deep enough to be cut; kept out of line so every level is a real frame.
[[gnu::noinline]] std::string capture_at_depth(int depth) {
  if (depth == 0) return capture_native_stack();
  std::string text = capture_at_depth(depth - 1);
  asm volatile("" ::: "memory");  // no tail call
  return text;
}

TEST(NativeStack, ADeepStackGivesExactlyTenModuleOffsetLines) {
  const std::string text = capture_at_depth(20);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), max_stack_lines);
  for (const auto& line : lines) EXPECT_TRUE(is_stack_line(line)) << line;

  // The recursion lives in this test program, named without its folder.
  const auto exe = platform::current_exe();
  ASSERT_TRUE(exe);
  const std::string own = exe->filename().string() + "+0x";
  EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.starts_with(own); }),
            5);
}

TEST(NativeStack, LinesNameTheModuleAndTheOffsetInUpperCaseHex) {
  struct Case {
    std::string_view module;
    std::uintptr_t offset;
    std::string_view line;
  };
  const Case cases[] = {
      {"tavrin-launcher", 0x1A2B, "tavrin-launcher+0x1A2B\n"},
      {"libc.so.6", 0, "libc.so.6+0x0\n"},
      {"", 0x7FFF00001000, "unknown+0x7FFF00001000\n"},
      {"bad\xFFname", 0x10, "bad\xEF\xBF\xBDname+0x10\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(stack_line(c.module, c.offset), c.line);
}

}  // namespace
}  // namespace tavrin::crash
