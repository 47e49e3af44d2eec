// What the twins share: ownership of the lock, which each releases its own
// way (release()).
#include "platform/file_lock.h"

#include <utility>

namespace tavrin::platform {

FileLock::~FileLock() { release(); }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    mode_ = other.mode_;
  }
  return *this;
}

}  // namespace tavrin::platform
