#include "testing/scripted_browser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"

namespace tavrin::testing {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    ADD_FAILURE() << "socket: " << std::strerror(errno);
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "connect to 127.0.0.1:" << port << ": " << std::strerror(errno);
    close();
  }
}

bool RawConnection::refused(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                       errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

RawConnection::~RawConnection() { close(); }

RawConnection::RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RawConnection::send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "send: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool RawConnection::read_until_close_into(std::chrono::milliseconds limit, std::string* out) {
  const auto deadline = Clock::now() + limit;
  std::array<char, 4096> buffer{};
  while (fd_ >= 0) {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    if (out != nullptr) out->append(buffer.data(), static_cast<std::size_t>(n));
  }
  return true;
}

std::string RawConnection::read_until_close(std::chrono::milliseconds limit) {
  std::string out;
  (void)read_until_close_into(limit, &out);
  return out;
}

bool RawConnection::closed_by_peer_within(std::chrono::milliseconds limit) {
  return read_until_close_into(limit, nullptr);
}

std::optional<std::string> BrowserAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (platform::iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

BrowserAnswer parse_browser_answer(std::string raw) {
  BrowserAnswer answer;
  answer.raw = std::move(raw);
  const std::string_view text = answer.raw;
  const std::size_t head_end = text.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return answer;
  std::string_view head = text.substr(0, head_end);
  answer.body = std::string(text.substr(head_end + 4));

  std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  constexpr std::string_view version = "HTTP/1.1 ";
  if (status_line.starts_with(version) && status_line.size() >= version.size() + 3) {
    answer.status_text = std::string(status_line.substr(version.size()));
    answer.status = std::atoi(answer.status_text.substr(0, 3).c_str());
  }
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  return answer;
}

BrowserAnswer send_raw(std::uint16_t port, std::string_view request) {
  RawConnection connection(port);
  connection.send(request);
  return parse_browser_answer(connection.read_until_close());
}

BrowserAnswer browser_get(std::uint16_t port, std::string_view target) {
  std::string request = "GET ";
  request += target;
  request += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
             "\r\nUser-Agent: Mozilla/5.0 (scripted)\r\nAccept: text/html,*/*;q=0.8\r\n"
             "Connection: keep-alive\r\n\r\n";
  return send_raw(port, request);
}

}  // namespace tavrin::testing
