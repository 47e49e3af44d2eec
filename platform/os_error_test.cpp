#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tavrin::platform {
namespace {

TEST(OsError, MapsRawCodesOntoKindsAndRetryClass) {
  struct Row {
    int code;
    ErrorKind kind;
    bool sharing_violation;
  };
  const Row rows[] = {
      {ENOENT, ErrorKind::NotFound, false},        {EACCES, ErrorKind::PermissionDenied, false},
      {EPERM, ErrorKind::PermissionDenied, false}, {ENOSPC, ErrorKind::StorageFull, false},
      {EDQUOT, ErrorKind::StorageFull, false},     {EBUSY, ErrorKind::Other, true},
      {ETXTBSY, ErrorKind::Other, true},           {EWOULDBLOCK, ErrorKind::WouldBlock, false},
  };
  for (const auto& row : rows) {
    OsError error = OsError::from_code(row.code);
    EXPECT_EQ(error.kind(), row.kind) << row.code;
    EXPECT_EQ(error.raw_code(), row.code);
    EXPECT_EQ(error.is_sharing_violation(), row.sharing_violation) << row.code;
  }
}

TEST(OsError, TextNamesTheRawCode) {
  EXPECT_EQ(OsError::from_code(ENOENT).text(), "No such file or directory (os error 2)");
  OsError own(ErrorKind::InvalidInput, "unsafe path ../x");
  EXPECT_EQ(own.text(), "unsafe path ../x");
  EXPECT_FALSE(own.raw_code());
  EXPECT_FALSE(own.is_sharing_violation());
  EXPECT_EQ(own.debug(), R"(OsError { kind: InvalidInput, message: "unsafe path ../x" })");
}

}  // namespace
}  // namespace tavrin::platform
