#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace tavrin::platform {
namespace {

// The one table from errno to kinds; os_error_win.cpp gives the same kinds to
// the Windows codes of the same conditions. Linux has no sharing or lock
// violations; EBUSY and ETXTBSY play them. EACCES and EPERM are permanent
// here and never retried.
constexpr OsCodeKind posix_code_kinds[] = {
    {ENOENT, ErrorKind::NotFound},         {ENOTDIR, ErrorKind::NotFound},
    {EACCES, ErrorKind::PermissionDenied}, {EPERM, ErrorKind::PermissionDenied},
    {EROFS, ErrorKind::PermissionDenied},  {EEXIST, ErrorKind::AlreadyExists},
    {ENOTEMPTY, ErrorKind::AlreadyExists}, {EWOULDBLOCK, ErrorKind::WouldBlock},
    {EINVAL, ErrorKind::InvalidInput},     {ENAMETOOLONG, ErrorKind::InvalidInput},
    {ELOOP, ErrorKind::InvalidInput},      {ENOSPC, ErrorKind::StorageFull},
    {EDQUOT, ErrorKind::StorageFull},      {EFBIG, ErrorKind::StorageFull},
    {ETIMEDOUT, ErrorKind::TimedOut},      {EINTR, ErrorKind::Interrupted},
    {EPIPE, ErrorKind::BrokenPipe},        {ECONNRESET, ErrorKind::BrokenPipe},
    {ECONNABORTED, ErrorKind::BrokenPipe}, {ENOSYS, ErrorKind::Unsupported},
    {EOPNOTSUPP, ErrorKind::Unsupported},  {EBUSY, ErrorKind::Other},
    {ETXTBSY, ErrorKind::Other},
};

constexpr int posix_sharing_violation_codes[] = {EBUSY, ETXTBSY};

}  // namespace

const std::span<const OsCodeKind> OsError::code_kinds = posix_code_kinds;
const std::span<const int> OsError::sharing_violation_codes = posix_sharing_violation_codes;
const std::span<const int> OsError::retryable_codes = posix_sharing_violation_codes;

std::string OsError::message_of(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not be buf.
  return ::strerror_r(code, buf, sizeof buf);
}

int OsError::last_code() { return errno; }

}  // namespace tavrin::platform
