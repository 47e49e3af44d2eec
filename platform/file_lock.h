// Whole-file advisory locks between handles and between processes.
//
// Locks are never waited for: taking one either succeeds at once or reports
// that another handle holds a conflicting lock. Only that case is "held";
// every other failure is an OsError. A lock belongs to its open file: it is
// released when the FileLock is dropped, and by the OS when the process dies.
// Two handles of one process exclude each other like two processes do.
#pragma once

#include <expected>
#include <optional>

#include "platform/file_ops.h"
#include "platform/os_error.h"

namespace tavrin::platform {

enum class LockMode { Shared, Exclusive };

// A held lock together with the file it is on.
class FileLock {
 public:
  ~FileLock();
  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  LockMode mode() const { return mode_; }
  File& file() { return file_; }

 private:
  friend std::expected<std::optional<FileLock>, OsError> try_lock_file(File file, LockMode mode);
  FileLock(File file, LockMode mode) : file_(std::move(file)), mode_(mode) {}
  void release();

  File file_;
  LockMode mode_;
};

// Takes the whole-file lock on `file` without waiting. std::nullopt: another
// handle holds a conflicting lock (the file is closed again).
std::expected<std::optional<FileLock>, OsError> try_lock_file(File file, LockMode mode);

}  // namespace tavrin::platform
