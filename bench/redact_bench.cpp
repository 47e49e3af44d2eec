// Secret redaction over log extracts: a report reads up to 64 MiB of log, so
// the time must grow linearly with the text, also for texts made to defeat
// the scanner (long runs of delimiters, unclosed quotes, backslashes before
// quotes, token-like words that are no tokens).
#include <benchmark/benchmark.h>

#include <string>

#include "bugreport/redact.h"

namespace {

std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  return text;
}

void run(benchmark::State& state, std::string_view piece) {
  const std::string text = repeated(piece, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::bugreport::redact_tokens(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
}

void BM_RedactLogLines(benchmark::State& state) {
  run(state,
      "2026-12-18T08:01:00.000000Z  INFO tavrin_start::auth: posted "
      "grant_type=refresh_token&refresh_token=S1&client_id=tavrin-launcher "
      R"({"token_type":"bearer","access_token":"ab\"c"} X-Auth-Token: v1:S5\n)");
}
BENCHMARK(BM_RedactLogLines)->RangeMultiplier(4)->Range(1 << 14, 1 << 22)->Complexity(benchmark::oN);

void BM_RedactDelimiterRunsAfterKeys(benchmark::State& state) { run(state, "secret&&&&&&&&&&&&&&&& "); }
BENCHMARK(BM_RedactDelimiterRunsAfterKeys)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 22)
    ->Complexity(benchmark::oN);

void BM_RedactUnclosedQuotes(benchmark::State& state) { run(state, R"(access_token:"\\\"\\\"\\\")"); }
BENCHMARK(BM_RedactUnclosedQuotes)->RangeMultiplier(4)->Range(1 << 14, 1 << 22)->Complexity(benchmark::oN);

void BM_RedactTokenLikeWords(benchmark::State& state) { run(state, "eyJeyJeyJeyJ"); }
BENCHMARK(BM_RedactTokenLikeWords)->RangeMultiplier(4)->Range(1 << 14, 1 << 22)->Complexity(benchmark::oN);

void BM_RedactKeyChains(benchmark::State& state) { run(state, "Authorization: Bearer Token "); }
BENCHMARK(BM_RedactKeyChains)->RangeMultiplier(4)->Range(1 << 14, 1 << 22)->Complexity(benchmark::oN);

}  // namespace
