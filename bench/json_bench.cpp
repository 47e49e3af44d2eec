// Reader and writer speed on a release-table-sized document (about 1 MB of
// records), the largest JSON the launcher reads routinely.
//
// Targets for a release build on one core: records read at 200 MB/s or more
// (a 1 MiB index then costs about 5 ms), generic values at 30 MB/s or more,
// writing at 50 MB/s or more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace tavrin::core::json {
namespace {

// Times three conversions of one synthetic release table: JSON text to typed records, the same
// text to generic values, and records back to text. The json_record() overloads tie the struct
// fields to their JSON keys. make_table() builds the records; document() turns them into text
// once, and both read benchmarks share that text. All input is prepared before the timed loops, so
// only the conversion itself is measured.
struct ReleaseFile {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string sha256;
  bool executable = false;
};
struct GroupTable {
  std::uint64_t format = 0;
  std::uint64_t payload_size = 0;
  std::vector<ReleaseFile> files;
};

// The record is built on the first call and lives until the program ends, so the returned
// reference stays valid. A field added to the struct is not read or written until it has an entry
// here.
const Record<ReleaseFile>& json_record(Tag<ReleaseFile>) {
  static const Record<ReleaseFile> record{
      .name = "ReleaseFile",
      .fields = {required<&ReleaseFile::path>("path"), required<&ReleaseFile::offset>("offset"),
                 required<&ReleaseFile::size>("size"), required<&ReleaseFile::sha256>("sha256"),
                 required<&ReleaseFile::executable>("executable")},
      .unknown_keys = UnknownKeys::Refuse,
      .array_form = false,
  };
  return record;
}
const Record<GroupTable>& json_record(Tag<GroupTable>) {
  static const Record<GroupTable> record{
      .name = "GroupTable",
      .fields = {required<&GroupTable::format>("format"), required<&GroupTable::payload_size>("payload_size"),
                 required<&GroupTable::files>("files")},
      .unknown_keys = UnknownKeys::Refuse,
      .array_form = false,
  };
  return record;
}

// Files are laid end to end: sizes 1000, 1007, 1014 give offsets 0, 1000, 2007, and payload_size
// ends as the sum of all sizes. The result is the same on each run.
GroupTable make_table(std::size_t target_bytes) {
  GroupTable table{1, 0, {}};
  std::size_t bytes = 0;
  // The size is tested before a record is added, so the last one may pass the target, and a target
  // of 0 gives no files.
  for (std::uint64_t i = 0; bytes < target_bytes; ++i) {
    ReleaseFile file{
        "data/pak/chunk-" + std::to_string(i) + "/textures/t\u00e9rrain_" + std::to_string(i) + ".bin",
        table.payload_size, 1000 + i * 7, std::string(64, "0123456789abcdef"[i % 16]), i % 97 == 0};
    table.payload_size += file.size;
    // An estimate of the record's JSON length: its path plus a flat 140 for the keys, numbers and
    // hash. The text therefore comes out near the target, not exactly on it.
    bytes += file.path.size() + 140;
    table.files.push_back(std::move(file));
  }
  return table;
}

const std::string& document() {
  static const std::string text = to_json(make_table(1 << 20));
  return text;
}

void BM_ReadRecords(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto table = from_json<GroupTable>(text);
    benchmark::DoNotOptimize(table);
  }
  // Throughput counts bytes of JSON text, not the size of the parsed structs.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_ReadValue(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = from_json<Value>(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadValue)->Unit(benchmark::kMillisecond);

void BM_WriteRecords(benchmark::State& state) {
  const GroupTable table = make_table(1 << 20);
  std::size_t size = 0;
  for (auto _ : state) {
    std::string text = to_json(table);
    // Taken from the output itself; the table is constant, so the last length holds for each
    // iteration.
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin::core::json
