// What the twins share: ownership of the pipe ends, which each closes its
// own way (close()), handing them over, exit texts and the bounded wait.
#include "platform/process.h"

namespace tavrin::platform {

PipeReader::~PipeReader() { close(); }

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    // Frees the end held so far, which would leak otherwise. On a self-move this would close the
    // only end and leave the reader empty.
    close();
    fd_ = std::exchange(other.fd_, invalid_native_handle);
  }
  return *this;
}

PipeWriter::~PipeWriter() { close(); }

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, invalid_native_handle);
  }
  return *this;
}

// The move leaves input_ closed, so a second call gives nullopt. From then on wait() has no writer
// to close, and a child reading to the end of its input waits until the caller drops this one.
std::optional<PipeWriter> Process::take_input() {
  if (!input_.is_open()) return std::nullopt;
  return std::move(input_);
}

std::optional<PipeReader> Process::take_output() {
  if (!output_.is_open()) return std::nullopt;
  return std::move(output_);
}

std::optional<PipeReader> Process::take_error() {
  if (!error_.is_open()) return std::nullopt;
  return std::move(error_);
}

std::string ExitStatus::text() const {
  if (code) return "exit code " + std::to_string(*code);
  if (signal) return "signal " + std::to_string(*signal);
  return "unknown exit";
}

std::expected<std::optional<ExitStatus>, OsError> Process::wait_for(Duration timeout, Clock& clock,
                                                                    Duration poll) {
  const SteadyTime deadline = clock.steady_now() + timeout;
  for (;;) {
    // Asked before the deadline is checked, so a zero timeout still looks once, without sleeping.
    // Unlike wait(), nothing here closes input_.
    auto status = try_wait();
    if (!status || *status) return status;
    if (clock.steady_now() >= deadline) return std::optional<ExitStatus>();
    clock.sleep_for(poll);
  }
}

}  // namespace tavrin::platform
