/*
 * Checks the JSON form of queued reports and service answers, the saving and reading of
 * record.json on disk, and the mapping from upload slots to file names. Parsing is tested first on
 * strings alone; the disk test then takes one parsed record through a save and a read in a
 * temporary folder, and replaces record.json step by step to provoke both kinds of read failure.
 * The round-trip test and the disk test share one constant that is already in the writer's exact
 * output form, so both compare text byte for byte.
 */
#include "bugreport/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace tavrin::bugreport {
namespace {

namespace json = core::json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Must stay exactly as the writer prints it: no blanks, fields in the writer's order, header names
// ascending. In the body "z" stands before "a" on purpose, so a writer that sorted the body's keys
// would fail the comparison.
constexpr std::string_view created_record =
    R"({"body":{"z":1,"a":[true,null]},"created":{"report_id":"r-1","display_id":"BR-1","received_at":1767225600,)"
    R"("uploads":[{"slot":"screenshot-0","url":"https://u/1?sig=x","headers":{"a-first":"1","content-length":"10",)"
    R"("x-last":"2"},"done":true}]},"saved_at":1767225000,"attempts":3,"next_attempt":1767225640,"subject":"acct-1",)"
    R"("finalizing":true})";

TEST(ReportRecords, RecordReadsAndWritesBackUnchangedWithHeadersInKeyOrder) {
  // The service's order of headers is not kept; the body's key order is.
  std::string service_order(created_record);
  // The searched text has to occur in created_record as one run. If the headers there change and
  // this literal does not, find() returns npos and replace() throws, so the test cannot pass with
  // the headers left in order.
  service_order.replace(service_order.find(R"("a-first":"1","content-length":"10","x-last":"2")"),
                        std::string_view(R"("a-first":"1","content-length":"10","x-last":"2")").size(),
                        R"("x-last":"2","content-length":"10","a-first":"1")");
  auto record = json::from_json<Record>(service_order);
  ASSERT_TRUE(record.has_value()) << record.error().text();
  // The headers went in as x-last, content-length, a-first and come out ascending because they are
  // held in a std::map.
  EXPECT_EQ(json::to_json(*record), created_record);
  ASSERT_TRUE(record->created.has_value());
  EXPECT_EQ(record->created->uploads.at(0).headers.at("content-length"), "10");

  // Null and a missing key both mean "not created yet".
  for (const char* text :
       {R"({"body":1,"created":null,"saved_at":5,"attempts":0,"next_attempt":0,"subject":"s"})",
        R"({"subject":"s","next_attempt":0,"attempts":0,"saved_at":5,"body":1,"unknown":{"x":[1]}})"}) {
    auto fresh = json::from_json<Record>(text);
    ASSERT_TRUE(fresh.has_value()) << text;
    EXPECT_FALSE(fresh->created.has_value());
    EXPECT_FALSE(fresh->finalizing);
    // Both inputs give the same text: an absent created is written as null and an absent
    // finalizing as false. The second input also has its keys in reverse order and an unknown one,
    // which is dropped.
    EXPECT_EQ(json::to_json(*fresh),
              R"({"body":1,"created":null,"saved_at":5,"attempts":0,"next_attempt":0,"subject":"s",)"
              R"("finalizing":false})");
  }
}

TEST(ReportRecords, RecordsThatBreakARuleDoNotParse) {
  // Has no braces and no attempts, so a case can add its own attempts and close the object. With
  // "attempts":0 added it would parse, which leaves the appended part as the reason for a refusal.
  const std::string base = R"("body":1,"saved_at":5,"next_attempt":0,"subject":"s")";
  // 4294967296 is one more than a u32 holds. The duplicate check has to reach into the body too,
  // although its content is free-form.
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"negative u32", "{" + base + R"(,"attempts":-1})"},
      {"u32 out of range", "{" + base + R"(,"attempts":4294967296})"},
      {"fraction", "{" + base + R"(,"attempts":1.5})"},
      {"missing required", R"({"body":1,"attempts":0,"next_attempt":0,"subject":"s"})"},
      {"key twice", "{" + base + R"(,"attempts":0,"attempts":0})"},
      {"key twice inside the body",
       R"({"body":{"a":1,"a":2},"saved_at":5,"attempts":0,"next_attempt":0,"subject":"s"})"},
      {"header with a number value",
       "{" + base +
           R"(,"attempts":0,"created":{"report_id":"r","display_id":"d","received_at":1,"uploads":[)"
           R"({"slot":"log","url":"u","headers":{"content-length":10},"done":false}]}})"},
      {"not an object", R"([1,null,5,0,0,"s"])"},
      {"cut short", "{" + base},
  };
  for (const auto& c : cases) EXPECT_FALSE(json::from_json<Record>(c.text).has_value()) << c.why;
}

TEST(ReportRecords, ServiceAnswersReadTheirRequiredFieldsAndDefaults) {
  // Only remaining_today is absent here, so it is a required field.
  EXPECT_FALSE(
      json::from_json<CreateAnswer>(R"({"report_id":"r","display_id":"d","uploads":[]})").has_value());
  auto created = json::from_json<CreateAnswer>(
      R"({"uploads":[{"slot":"log","url":"https://u","headers":{}}],"display_id":"d","report_id":"r","remaining_today":4})");
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->uploads.at(0).slot, "log");
  EXPECT_EQ(created->remaining_today, 4u);

  auto limits = json::from_json<LimitsAnswer>(R"({"remaining_today":7})");
  ASSERT_TRUE(limits.has_value());
  EXPECT_EQ(limits->retry_after_s, 0u);
  EXPECT_FALSE(json::from_json<LimitsAnswer>(R"({"retry_after_s":7})").has_value());

  // The last case has a valid code, but -1 does not fit retry_after_s: the whole answer falls back
  // to the defaults and "x" is not kept.
  const struct {
    std::string body;
    std::string code;
    std::uint32_t retry_after_s;
  } errors[] = {
      {R"({"code":"rate_limited_daily","retry_after_s":7200,"message":"later","extra":[1]})",
       "rate_limited_daily", 7200},
      {"{}", "", 0},
      {"", "", 0},
      {"<html>busy</html>", "", 0},
      {R"({"code":5})", "", 0},
      {R"({"code":"x","retry_after_s":-1})", "", 0},
  };
  for (const auto& e : errors) {
    const ErrorAnswer answer = read_error_answer(e.body);
    EXPECT_EQ(answer.code, e.code) << e.body;
    EXPECT_EQ(answer.retry_after_s, e.retry_after_s) << e.body;
  }
}

TEST(ReportRecords, SaveReplacesRecordJsonWholeAndReadTellsIoFromMalformed) {
  TempDir dir;
  write_file(dir / "record.json.tmp", "left over from a failed save, much longer than the record");
  auto record = json::from_json<Record>(created_record);
  ASSERT_TRUE(record.has_value());

  ASSERT_TRUE(save_report_record(dir.path(), *record).has_value());
  EXPECT_EQ(read_file(dir / "record.json"), created_record);
  // The temporary file is gone because the save renames it into place.
  EXPECT_FALSE(std::filesystem::exists(dir / "record.json.tmp"));
  auto read = read_report_record(dir.path());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(json::to_json(*read), created_record);

  // Whole but not a record, or longer than 4 MiB: malformed.
  write_file(dir / "record.json", R"({"body":1})");
  auto malformed = read_report_record(dir.path());
  ASSERT_FALSE(malformed.has_value());
  EXPECT_TRUE(std::holds_alternative<RecordMalformed>(malformed.error()));
  // The x's alone fill the 4 MiB limit, so the rest of the text takes the file past it. The fields
  // are otherwise valid, which leaves length as the only reason to refuse it.
  std::string huge = R"({"body":")" + std::string(record_max_bytes, 'x') +
                     R"(","saved_at":5,"attempts":0,"next_attempt":0,"subject":"s"})";
  write_file(dir / "record.json", huge);
  auto too_long = read_report_record(dir.path());
  ASSERT_FALSE(too_long.has_value());
  EXPECT_TRUE(std::holds_alternative<RecordMalformed>(too_long.error()));

  // Not readable at all: an I/O failure, kept apart.
  std::filesystem::remove(dir / "record.json");
  // A folder under the file's name makes reading fail without touching permissions. The file has
  // to be removed first, since the name must be free.
  std::filesystem::create_directory(dir / "record.json");
  auto unreadable = read_report_record(dir.path());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(std::holds_alternative<RecordUnreadable>(unreadable.error()));

  // A folder that is gone fails the save.
  EXPECT_FALSE(save_report_record(dir / "gone", *record).has_value());
}

TEST(ReportRecords, OnlyKnownSlotsNameAFile) {
  // The refused slots cover a missing number, characters other than digits (a sign included), path
  // parts and a different letter case.
  const struct {
    std::string slot;
    std::optional<std::string> file;
  } cases[] = {
      {"log", "log.txt"},
      {"video", "video.mp4"},
      {"screenshot-0", "screenshot-0.jpg"},
      {"screenshot-12", "screenshot-12.jpg"},
      {"screenshot-", std::nullopt},
      {"screenshot-1a", std::nullopt},
      {"screenshot-+1", std::nullopt},
      {"../record", std::nullopt},
      {"..", std::nullopt},
      {"sub/log", std::nullopt},
      {"C:\\log", std::nullopt},
      {"Log", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(attachment_file_name(c.slot), c.file) << c.slot;
  EXPECT_EQ(screenshot_slot(3), "screenshot-3");
}

}  // namespace
}  // namespace tavrin::bugreport
