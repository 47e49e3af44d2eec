#include "launcher/ui/kit/image_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tavrin::launcher::ui {
namespace {

// A fetch that holds every request until released and notes how many ran at once.
struct GatedFetch {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  int calls = 0;
  bool open = false;

  ImageService::Fetch function() {
    return [this](const core::Url& url, std::uint64_t cap) -> std::expected<std::string, core::ServiceError> {
      std::unique_lock lock(mutex);
      ++calls;
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      --running;
      EXPECT_EQ(cap, image_cap_bytes);
      return "bytes of " + url.serialize();
    };
  }
  void wait_for_running(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

struct Results {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ImageResult> all;
  std::function<void(ImageResult)> sink() {
    return [this](ImageResult result) {
      std::lock_guard lock(mutex);
      all.push_back(std::move(result));
      changed.notify_all();
    };
  }
  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return all.size() >= count; });
  }
};

TEST(ImageService, NeverRunsMoreFetchesThanItsBound) {
  struct Case {
    ImageService::Limits limits;
    int bound;
  };
  const Case cases[] = {
      {{}, 4},                                                      // four workers
      {{.workers = 4, .bytes_in_flight = 2 * image_cap_bytes}, 2},  // the byte budget is tighter
  };
  for (const Case& c : cases) {
    GatedFetch fetch;
    Results results;
    {
      ImageService service(fetch.function(), c.limits);
      for (int i = 0; i < 12; ++i)
        service.get("https://news.test/" + std::to_string(i) + ".png", results.sink());
      fetch.wait_for_running(c.bound);
      fetch.release();
      results.wait_for(12);
    }
    EXPECT_EQ(fetch.most, c.bound);
    EXPECT_EQ(fetch.calls, 12);
    for (const ImageResult& result : results.all) EXPECT_TRUE(result.has_value());
  }
}

TEST(ImageService, RepeatedAddressComesFromTheCache) {
  GatedFetch fetch;
  fetch.release();
  Results results;
  ImageService service(fetch.function());
  service.get("https://news.test/a.png", results.sink());
  results.wait_for(1);
  service.get("https://news.test/a.png", results.sink());
  results.wait_for(2);
  EXPECT_EQ(fetch.calls, 1);
  ASSERT_TRUE(results.all[1]);
  EXPECT_EQ(**results.all[1], "bytes of https://news.test/a.png");
}

TEST(ImageService, UnsafeAddressesAndPostsAreRefusedWithoutAFetch) {
  GatedFetch fetch;
  fetch.release();
  Results results;
  ImageService service(fetch.function());
  service.get("http://news.test/a.png", results.sink());
  service.get("https://user:secret@news.test/a.png", results.sink());
  service.get("https://news.test/a.png#frag", results.sink());
  service.get("not an address", results.sink());
  service.post_json("https://news.test/api", "{}", results.sink());
  results.wait_for(5);
  EXPECT_EQ(fetch.calls, 0);
  for (const ImageResult& result : results.all) EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace tavrin::launcher::ui
