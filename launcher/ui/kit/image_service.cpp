#include "launcher/ui/kit/image_service.h"

#include <algorithm>

#include "core/net/http_fetch.h"

namespace tavrin::launcher::ui {

ImageService::ImageService(Fetch fetch, Limits limits) : fetch_(std::move(fetch)), limits_(limits) {
  for (int i = 0; i < std::max(1, limits_.workers); ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

ImageService::~ImageService() {
  std::deque<Job> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(queue_);
  }
  for (std::jthread& worker : workers_) worker.request_stop();
  changed_.notify_all();
  workers_.clear();  // joins
  for (Job& job : left) job.done(std::unexpected(ImageError{"the image service stopped"}));
}

void ImageService::get(std::string address, std::function<void(ImageResult)> done) {
  if (auto bytes = cached(address)) {
    done(*bytes);
    return;
  }
  auto url = core::parse_url(address);
  if (!url) {
    done(std::unexpected(ImageError{"not an absolute address"}));
    return;
  }
  if (auto safe = core::check_service_url(*url); !safe) {
    done(std::unexpected(ImageError{safe.error().text()}));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(*url), std::move(address), std::move(done)});
  }
  changed_.notify_all();
}

void ImageService::post_json(std::string, std::string, std::function<void(ImageResult)> done) {
  done(std::unexpected(ImageError{"the image service only reads pictures"}));
}

void ImageService::work(std::stop_token stop) {
  const std::uint64_t reservation = std::min(image_cap_bytes, limits_.bytes_in_flight);
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [&] {
            return !queue_.empty() && reserved_ + reservation <= limits_.bytes_in_flight;
          })) {
        return;
      }
      job.emplace(std::move(queue_.front()));
      queue_.pop_front();
      reserved_ += reservation;
    }
    auto body = fetch_(job->url, image_cap_bytes);
    ImageResult result = body ? ImageResult(std::make_shared<const std::string>(std::move(*body)))
                              : std::unexpected(ImageError{body.error().text()});
    if (result) remember(job->address, *result);
    {
      std::lock_guard lock(mutex_);
      reserved_ -= reservation;
    }
    changed_.notify_all();
    job->done(std::move(result));
  }
}

std::optional<ImageBytes> ImageService::cached(const std::string& address) {
  std::lock_guard lock(mutex_);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first != address) continue;
    cache_.splice(cache_.begin(), cache_, it);
    return cache_.front().second;
  }
  return std::nullopt;
}

void ImageService::remember(const std::string& address, const ImageBytes& bytes) {
  if (bytes->size() > limits_.cache_bytes) return;
  std::lock_guard lock(mutex_);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == address) {
      cache_size_ -= it->second->size();
      cache_.erase(it);
      break;
    }
  }
  cache_.emplace_front(address, bytes);
  cache_size_ += bytes->size();
  while (cache_size_ > limits_.cache_bytes) {
    cache_size_ -= cache_.back().second->size();
    cache_.pop_back();
  }
}

ImageService* image_service() {
  static ImageService* service = []() -> ImageService* {
    auto client = core::build_blocking_client();
    if (!client) return nullptr;
    auto shared = std::make_shared<core::HttpClient>(std::move(*client));
    // Kept for the whole process, like the application's own HTTP client.
    return new ImageService(
        [shared](const core::Url& url, std::uint64_t cap) { return core::fetch_limited(*shared, url, cap); });
  }();
  return service;
}

}  // namespace tavrin::launcher::ui
