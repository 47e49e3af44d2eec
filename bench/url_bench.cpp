// Parse and serialize of the addresses the launcher handles most: release
// object addresses and identity endpoints.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/net/url.h"

namespace {

// Times parsing an address and serializing the result, over a list of typical addresses and,
// separately, for a host name with a non-ASCII letter. Each iteration of the first benchmark walks
// the whole list.
const std::vector<std::string> addresses = {
    "https://cdn.tavrin.game/releases/game/objects/",
    "https://cdn.tavrin.game/releases/game/objects/"
    "3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea",
    "https://id.tavrin.game/oauth2/token",
    "https://id.tavrin.game:8443/oauth2/authorize?response_type=code&client_id=tavrin-launcher"
    "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53117%2Fcallback&state=q8Jw2",
    "https://news.tavrin.game/2026/11/patch-notes#highlights",
};

void BM_ParseAndSerialize(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& address : addresses) {
      auto url = tavrin::core::parse_url(address);
      // The result is dereferenced without a check, so an address added to the list must be one
      // that parse_url() accepts.
      benchmark::DoNotOptimize(url->serialize());
    }
  }
  // Items are addresses, not passes: 10 iterations over five addresses count as 50.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(addresses.size()));
}
BENCHMARK(BM_ParseAndSerialize);

void BM_ParseInternationalDomain(benchmark::State& state) {
  for (auto _ : state) {
    auto url = tavrin::core::parse_url("https://bücher.example/objects/");
    benchmark::DoNotOptimize(url->serialize());
  }
}
BENCHMARK(BM_ParseInternationalDomain);

}  // namespace
