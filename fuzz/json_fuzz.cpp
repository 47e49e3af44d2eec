// The strict JSON reader and record binding: no crash, errors point inside
// the input, and a record that reads writes back to text that reads the same.
#include <cstdint>

#include "core/json/reader.h"
#include "core/net/service_config.h"
#include "core/selfupdate/records.h"
#include "fuzz/fuzz_check.h"

namespace {

using tavrin::fuzz::check;
namespace selfupdate = tavrin::core::selfupdate;

template <typename Record, typename Parse, typename Serialize>
void round_trip(std::string_view input, Parse parse, Serialize serialize, std::string_view name) {
  // Input the parser rejects proves nothing about the serializer and ends the check early.
  // Accepted input is written out and parsed again.
  auto record = parse(input);
  if (!record) return;
  const std::string text = serialize(*record);
  auto again = parse(text);
  // Has to come before the comparison, which dereferences the second result; check() aborts when
  // it is empty.
  check(again.has_value(), name);
  // Records are compared rather than texts, since the input may use other white space than the
  // serializer writes.
  check(*again == *record, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = tavrin::fuzz::as_text(data, size);
  tavrin::core::json::Reader reader(input);
  // Only a failed read is examined, because the error is what carries a position. For 10 bytes of
  // input, line and column must each lie between 1 and 11, where 11 allows for an error found at
  // the end.
  if (auto value = reader.read_value(); !value) {
    check(value.error().line() >= 1 && value.error().column() >= 1, "error positions count from 1");
    check(value.error().line() <= size + 1 && value.error().column() <= size + 1,
          "error positions lie within the input");
  }
  (void)tavrin::core::parse_service_config(input);
  // Every record type is tried on the same bytes, so one saved input can serve any of them.
  round_trip<selfupdate::State>(input, selfupdate::parse_launcher_state, selfupdate::serialize_launcher_state,
                                "launcher state round trip");
  round_trip<selfupdate::LauncherFilesRecord>(input, selfupdate::parse_launcher_files,
                                              selfupdate::serialize_launcher_files,
                                              "launcher files round trip");
  round_trip<selfupdate::SelfUpdateJournal>(input, selfupdate::parse_self_update_journal,
                                            selfupdate::serialize_self_update_journal, "journal round trip");
  round_trip<selfupdate::UpdatePlan>(
      input, selfupdate::parse_update_plan,
      [](const selfupdate::UpdatePlan& plan) { return selfupdate::serialize_update_plan(plan).value_or(""); },
      "update plan round trip");
  return 0;
}
