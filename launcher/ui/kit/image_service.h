// Pictures by web address (news pictures, images in the patch notes) for the
// views, fetched with the launcher's capped HTTPS GET.
//
// Guarantees:
// - https only, no credentials or fragment in the address, status 200-299,
//   at most 8 MiB a picture (fetch_limited); anything else is an error.
// - At most `workers` fetches run at once, on the service's own threads, and
//   at most `bytes_in_flight` bytes are reserved by running fetches (each
//   reserves the cap); the rest wait in order. The GUI thread never waits.
// - A small in-memory cache answers a repeated address without a fetch.
// - Only reading exists: post_json is refused with an error, never turned
//   into a GET.
// Callbacks run on a worker thread; they must not block for long.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/install_errors.h"
#include "core/net/url.h"

namespace tavrin::launcher::ui {

inline constexpr std::uint64_t image_cap_bytes = 8'388'608;

struct ImageError {
  std::string text;
};

using ImageBytes = std::shared_ptr<const std::string>;
using ImageResult = std::expected<ImageBytes, ImageError>;

class ImageService {
 public:
  struct Limits {
    int workers = 4;
    std::uint64_t bytes_in_flight = 4 * image_cap_bytes;
    std::uint64_t cache_bytes = 32 * 1024 * 1024;
  };
  // One capped GET; the real one is fetch_limited through the blocking client.
  using Fetch =
      std::function<std::expected<std::string, core::ServiceError>(const core::Url&, std::uint64_t cap)>;

  explicit ImageService(Fetch fetch, Limits limits);
  explicit ImageService(Fetch fetch) : ImageService(std::move(fetch), Limits{}) {}
  // Waits for the running fetches; queued ones are answered with an error.
  ~ImageService();
  ImageService(const ImageService&) = delete;
  ImageService& operator=(const ImageService&) = delete;

  // Calls `done` once with the picture's bytes or the error.
  void get(std::string address, std::function<void(ImageResult)> done);
  // Refused: the views only ever read pictures.
  void post_json(std::string address, std::string body, std::function<void(ImageResult)> done);

 private:
  struct Job {
    core::Url url;
    std::string address;
    std::function<void(ImageResult)> done;
  };
  void work(std::stop_token stop);
  std::optional<ImageBytes> cached(const std::string& address);
  void remember(const std::string& address, const ImageBytes& bytes);

  const Fetch fetch_;
  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Job> queue_;
  std::uint64_t reserved_ = 0;
  std::list<std::pair<std::string, ImageBytes>> cache_;  // most recent first
  std::uint64_t cache_size_ = 0;
  std::vector<std::jthread> workers_;
};

// The launcher's service (its own blocking client); none when the client
// cannot be built, and pictures by address then do not load.
ImageService* image_service();

}  // namespace tavrin::launcher::ui
