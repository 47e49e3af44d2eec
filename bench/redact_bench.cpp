// Secret redaction over log extracts and game output: a report reads up to
// 64 MiB of log and a game may print anything, so the time must grow linearly
// with the text, also for texts made to defeat the scanner (chains of keys,
// long runs of delimiters, unclosed quotes and brackets, backslashes before
// quotes, token-like words that are no tokens). 200 KiB of any of them takes
// well under 50 ms.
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

// 16 KiB to 256 KiB, and 200 KiB.
void up_to_256_kib(benchmark::internal::Benchmark* bench) {
  bench->RangeMultiplier(2)->Range(16 << 10, 256 << 10)->Arg(200 << 10)->Complexity(benchmark::oN);
}

// Each key claims the next one as its value: code=code=code=...
void BM_RedactCodeAssignmentChains(benchmark::State& state) { run(state, "code="); }
BENCHMARK(BM_RedactCodeAssignmentChains)->Apply(up_to_256_kib);

void BM_RedactAccessTokenAssignmentChains(benchmark::State& state) { run(state, "access_token="); }
BENCHMARK(BM_RedactAccessTokenAssignmentChains)->Apply(up_to_256_kib);

void BM_RedactKeysWithoutValues(benchmark::State& state) {
  run(state, "refresh_token password: X-Auth-Token: secret= Authorization ");
}
BENCHMARK(BM_RedactKeysWithoutValues)->Apply(up_to_256_kib);

void BM_RedactEqualsRuns(benchmark::State& state) { run(state, "="); }
BENCHMARK(BM_RedactEqualsRuns)->Apply(up_to_256_kib);

void BM_RedactPercentRuns(benchmark::State& state) { run(state, "%"); }
BENCHMARK(BM_RedactPercentRuns)->Apply(up_to_256_kib);

void BM_RedactEncodedAssignmentChains(benchmark::State& state) { run(state, "code%3D%22"); }
BENCHMARK(BM_RedactEncodedAssignmentChains)->Apply(up_to_256_kib);

void BM_RedactNestedBrackets(benchmark::State& state) { run(state, R"({"access_token":[{"id_token":[")"); }
BENCHMARK(BM_RedactNestedBrackets)->Apply(up_to_256_kib);

void BM_RedactOpenBracketsAfterKeys(benchmark::State& state) { run(state, "password[{"); }
BENCHMARK(BM_RedactOpenBracketsAfterKeys)->Apply(up_to_256_kib);

}  // namespace
