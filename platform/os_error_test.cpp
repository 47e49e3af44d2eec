#include "platform/os_error.h"

#include <gtest/gtest.h>

#include "platform/system_info.h"

namespace tavrin::platform {
namespace {

// A raw code of one system, and whether the file retry rule tries it again.
struct Raw {
  int code;
  bool retried = false;
};

// One table for both builds: a condition's raw code on Linux (errno) and on
// Windows, and the kind that both give it. A condition with several Windows
// codes has a row for each.
struct Row {
  const char* condition;
  Raw linux_raw;
  Raw windows_raw;
  ErrorKind kind;
  bool sharing_violation = false;
};

const Row rows[] = {
    {"file not found", {2 /* ENOENT */}, {2 /* ERROR_FILE_NOT_FOUND */}, ErrorKind::NotFound},
    {"folder not found", {20 /* ENOTDIR */}, {3 /* ERROR_PATH_NOT_FOUND */}, ErrorKind::NotFound},
    // Windows gives access denied for a file whose deletion is pending, or
    // the file of a program that has only just ended: it passes.
    {"access denied", {13 /* EACCES */}, {5 /* ERROR_ACCESS_DENIED */, true}, ErrorKind::PermissionDenied},
    {"not permitted", {1 /* EPERM */}, {1314 /* ERROR_PRIVILEGE_NOT_HELD */}, ErrorKind::PermissionDenied},
    {"read-only medium", {30 /* EROFS */}, {19 /* ERROR_WRITE_PROTECT */}, ErrorKind::PermissionDenied},
    {"exists", {17 /* EEXIST */}, {183 /* ERROR_ALREADY_EXISTS */}, ErrorKind::AlreadyExists},
    {"file exists", {17 /* EEXIST */}, {80 /* ERROR_FILE_EXISTS */}, ErrorKind::AlreadyExists},
    {"folder not empty", {39 /* ENOTEMPTY */}, {145 /* ERROR_DIR_NOT_EMPTY */}, ErrorKind::AlreadyExists},
    {"would block", {11 /* EWOULDBLOCK */}, {10035 /* WSAEWOULDBLOCK */}, ErrorKind::WouldBlock},
    {"invalid argument", {22 /* EINVAL */}, {87 /* ERROR_INVALID_PARAMETER */}, ErrorKind::InvalidInput},
    {"name too long",
     {36 /* ENAMETOOLONG */},
     {206 /* ERROR_FILENAME_EXCED_RANGE */},
     ErrorKind::InvalidInput},
    {"too many links", {40 /* ELOOP */}, {1921 /* ERROR_CANT_RESOLVE_FILENAME */}, ErrorKind::InvalidInput},
    {"disk full", {28 /* ENOSPC */}, {112 /* ERROR_DISK_FULL */}, ErrorKind::StorageFull},
    {"disk full while writing", {28 /* ENOSPC */}, {39 /* ERROR_HANDLE_DISK_FULL */}, ErrorKind::StorageFull},
    {"quota used up", {122 /* EDQUOT */}, {1295 /* ERROR_DISK_QUOTA_EXCEEDED */}, ErrorKind::StorageFull},
    {"file too large", {27 /* EFBIG */}, {223 /* ERROR_FILE_TOO_LARGE */}, ErrorKind::StorageFull},
    {"timed out", {110 /* ETIMEDOUT */}, {121 /* ERROR_SEM_TIMEOUT */}, ErrorKind::TimedOut},
    {"wait timed out", {110 /* ETIMEDOUT */}, {258 /* WAIT_TIMEOUT */}, ErrorKind::TimedOut},
    {"operation timed out", {110 /* ETIMEDOUT */}, {1460 /* ERROR_TIMEOUT */}, ErrorKind::TimedOut},
    {"connection timed out", {110 /* ETIMEDOUT */}, {10060 /* WSAETIMEDOUT */}, ErrorKind::TimedOut},
    {"interrupted", {4 /* EINTR */}, {10004 /* WSAEINTR */}, ErrorKind::Interrupted},
    {"broken pipe", {32 /* EPIPE */}, {109 /* ERROR_BROKEN_PIPE */}, ErrorKind::BrokenPipe},
    {"pipe being closed", {32 /* EPIPE */}, {232 /* ERROR_NO_DATA */}, ErrorKind::BrokenPipe},
    {"connection reset", {104 /* ECONNRESET */}, {10054 /* WSAECONNRESET */}, ErrorKind::BrokenPipe},
    {"connection aborted", {103 /* ECONNABORTED */}, {10053 /* WSAECONNABORTED */}, ErrorKind::BrokenPipe},
    {"no such call", {38 /* ENOSYS */}, {120 /* ERROR_CALL_NOT_IMPLEMENTED */}, ErrorKind::Unsupported},
    {"not supported", {95 /* EOPNOTSUPP */}, {50 /* ERROR_NOT_SUPPORTED */}, ErrorKind::Unsupported},
    {"file in use", {16 /* EBUSY */, true}, {32 /* ERROR_SHARING_VIOLATION */, true}, ErrorKind::Other, true},
    {"file locked", {26 /* ETXTBSY */, true}, {33 /* ERROR_LOCK_VIOLATION */, true}, ErrorKind::Other, true},
    {"anything else", {112 /* EHOSTDOWN */}, {1234 /* ERROR_PORT_UNREACHABLE */}, ErrorKind::Other},
};

TEST(OsError, BothSystemsGiveAConditionTheSameKindAndRetryClass) {
  const bool windows = os_type() == "windows";
  for (const auto& row : rows) {
    const Raw raw = windows ? row.windows_raw : row.linux_raw;
    const OsError error = OsError::from_code(raw.code);
    SCOPED_TRACE(std::string(row.condition) + ", code " + std::to_string(raw.code));
    EXPECT_EQ(error.kind(), row.kind) << error_kind_name(error.kind());
    EXPECT_EQ(error.raw_code(), raw.code);
    EXPECT_EQ(error.is_sharing_violation(), row.sharing_violation);
    EXPECT_EQ(error.is_retryable(), raw.retried);
    // The system's own text, then the code.
    EXPECT_FALSE(error.message().empty());
    EXPECT_FALSE(error.message().ends_with("\n")) << error.message();
    EXPECT_EQ(error.text(), error.message() + " (os error " + std::to_string(raw.code) + ")");
  }
}

TEST(OsError, AnErrorOfOurOwnHasNoCodeAndIsNeverRetried) {
  OsError own(ErrorKind::InvalidInput, "unsafe path ../x");
  EXPECT_EQ(own.text(), "unsafe path ../x");
  EXPECT_FALSE(own.raw_code());
  EXPECT_FALSE(own.is_sharing_violation());
  EXPECT_FALSE(own.is_retryable());
  EXPECT_EQ(own.debug(), R"(OsError { kind: InvalidInput, message: "unsafe path ../x" })");
}

}  // namespace
}  // namespace tavrin::platform
