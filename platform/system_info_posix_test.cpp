/*
 * Checks that the kernel release and machine name in the description equal what a direct uname
 * call gives.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/system_info.h"

namespace tavrin::platform {
namespace {

TEST(SystemInfoPosix, KernelAndMachineAreUnames) {
  const SystemInfo info = read_system_info();
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(info.os_kernel, names.release);
  EXPECT_EQ(info.os_arch, names.machine);
}

}  // namespace
}  // namespace tavrin::platform
