/*
 * Describes each self-update record to the JSON library and wraps that library's calls in one
 * serialize or parse function per record. A json_record overload lists a struct's keys, says which
 * are required and whether unknown ones are refused, and the same description serves reading and
 * writing. The end of the file builds the argument list that an update plan carries, free of old
 * restart flags and with a single new one at its end.
 */
#include "core/selfupdate/records.h"

#include "core/json/record.h"

namespace tavrin::core::selfupdate {

namespace json = core::json;

// Every record is one JSON object; the reader's array form of a record is
// not part of these formats.

const json::Record<Build>& json_record(json::Tag<Build>) {
  // The unnamed Tag parameter carries no data and only selects the overload for its type. The
  // static is built once, on the first call, and lives until the program ends, so the returned
  // reference stays valid. The overloads below follow the same pattern, and the order of `fields`
  // is the order in which keys are written.
  static const json::Record<Build> record{
      .name = "Build",
      .fields = {json::required<&Build::sequence>("sequence")},
      .unknown_keys = json::UnknownKeys::Refuse,
      .array_form = false,
  };
  return record;
}

const json::Record<State>& json_record(json::Tag<State>) {
  // {"floor":9} reads with `rejected` 0, while a state without `floor` is an error, so a damaged
  // file cannot pass as one that accepts every release.
  static const json::Record<State> record{
      .name = "State",
      .fields = {json::required<&State::floor>("floor"), json::optional<&State::rejected>("rejected")},
      .unknown_keys = json::UnknownKeys::Refuse,
      .array_form = false,
  };
  return record;
}

const json::Record<UpdatePlan>& json_record(json::Tag<UpdatePlan>) {
  using P = UpdatePlan;
  // With all keys required, a plan is either complete or refused. `previous` and `target` are
  // Build records, so an unknown key inside them is refused as well.
  static const json::Record<P> record{
      .name = "UpdatePlan",
      .fields = {json::required<&P::install_dir>("install_dir"), json::required<&P::staged>("staged"),
                 json::required<&P::files>("files"), json::required<&P::executable>("executable"),
                 json::required<&P::previous_executable>("previous_executable"),
                 json::required<&P::data_root>("data_root"), json::required<&P::previous>("previous"),
                 json::required<&P::target>("target"), json::required<&P::arguments>("arguments")},
      .unknown_keys = json::UnknownKeys::Refuse,
      .array_form = false,
  };
  return record;
}

const json::Record<JournalFile>& json_record(json::Tag<JournalFile>) {
  // `existed` is required although the struct has a default: a silent false would claim that there
  // is no previous content to restore.
  static const json::Record<JournalFile> record{
      .name = "JournalFile",
      .fields = {json::required<&JournalFile::path>("path"),
                 json::required<&JournalFile::existed>("existed")},
      .unknown_keys = json::UnknownKeys::Refuse,
      .array_form = false,
  };
  return record;
}

const json::Record<SelfUpdateJournal>& json_record(json::Tag<SelfUpdateJournal>) {
  static const json::Record<SelfUpdateJournal> record{
      .name = "SelfUpdateJournal",
      .fields = {json::required<&SelfUpdateJournal::target>("target"),
                 json::required<&SelfUpdateJournal::files>("files")},
      .unknown_keys = json::UnknownKeys::Refuse,
      .array_form = false,
  };
  return record;
}

const json::Record<KeptFile>& json_record(json::Tag<KeptFile>) {
  // Ignoring unknown keys leaves room to add some later without breaking programs that read
  // today's format, which the journal's records do not allow.
  static const json::Record<KeptFile> record{
      .name = "KeptFile",
      .fields = {json::required<&KeptFile::path>("path"), json::required<&KeptFile::volume>("volume"),
                 json::required<&KeptFile::file>("file"), json::required<&KeptFile::size>("size"),
                 json::required<&KeptFile::modified>("modified")},
      .unknown_keys = json::UnknownKeys::Ignore,
      .array_form = false,
  };
  return record;
}

const json::Record<KeptRecord>& json_record(json::Tag<KeptRecord>) {
  // Both lists must be present even when they are empty.
  static const json::Record<KeptRecord> record{
      .name = "KeptRecord",
      .fields = {json::required<&KeptRecord::files>("files"),
                 json::required<&KeptRecord::folders>("folders")},
      .unknown_keys = json::UnknownKeys::Ignore,
      .array_form = false,
  };
  return record;
}

const json::Record<Listing>& json_record(json::Tag<Listing>) {
  // A listing needs both its keys; being absent is possible only for the listing as a whole, in
  // the record below.
  static const json::Record<Listing> record{
      .name = "Listing",
      .fields = {json::required<&Listing::sequence>("sequence"), json::required<&Listing::files>("files")},
      .unknown_keys = json::UnknownKeys::Ignore,
      .array_form = false,
  };
  return record;
}

const json::Record<LauncherFilesRecord>& json_record(json::Tag<LauncherFilesRecord>) {
  // An empty object is a valid record with neither listing, and
  // {"installed":{"sequence":3,"files":["a"]}} leaves `pending` absent.
  static const json::Record<LauncherFilesRecord> record{
      .name = "LauncherFilesRecord",
      .fields = {json::optional<&LauncherFilesRecord::installed>("installed"),
                 json::optional<&LauncherFilesRecord::pending>("pending")},
      .unknown_keys = json::UnknownKeys::Ignore,
      .array_form = false,
  };
  return record;
}

std::string serialize_launcher_state(const State& state) { return json::to_json(state); }

std::expected<std::string, json::JsonError> serialize_update_plan(const UpdatePlan& plan) {
  // The plan needs the variant that can fail because it holds file system paths, which may have no
  // Unicode form.
  return json::try_to_json(plan);
}

std::string serialize_launcher_files(const LauncherFilesRecord& record) { return json::to_json(record); }

std::string serialize_self_update_journal(const SelfUpdateJournal& journal) { return json::to_json(journal); }

std::string serialize_kept_record(const KeptRecord& record) { return json::to_json(record); }

// Like the other parsers here, this checks no size; the caller must have bounded `bytes` already.
std::expected<State, json::JsonError> parse_launcher_state(std::string_view bytes) {
  return json::from_json<State>(bytes);
}

std::expected<UpdatePlan, json::JsonError> parse_update_plan(std::string_view bytes) {
  return json::from_json<UpdatePlan>(bytes);
}

std::expected<LauncherFilesRecord, json::JsonError> parse_launcher_files(std::string_view bytes) {
  return json::from_json<LauncherFilesRecord>(bytes);
}

std::expected<SelfUpdateJournal, json::JsonError> parse_self_update_journal(std::string_view bytes) {
  return json::from_json<SelfUpdateJournal>(bytes);
}

std::expected<KeptRecord, json::JsonError> parse_kept_record(std::string_view bytes) {
  return json::from_json<KeptRecord>(bytes);
}

std::optional<std::string> skip_restarted_flag(std::span<const std::string>& rest) {
  while (!rest.empty()) {
    // Copied before the span moves on, so the result does not depend on the caller's storage. When
    // nothing is returned, `rest` is empty.
    std::string argument = rest.front();
    rest = rest.subspan(1);
    if (argument != restarted_flag) return argument;
  }
  return std::nullopt;
}

// For example, {"launcher", "--restarted", "-v", "--restarted"} gives {"-v", "--restarted"}. An
// empty `argv` gives just the flag.
std::vector<std::string> update_plan_arguments(std::span<const std::string> argv) {
  std::vector<std::string> arguments;
  // The check is needed because taking subspan(1) of an empty span is undefined.
  std::span<const std::string> rest = argv.empty() ? argv : argv.subspan(1);
  while (auto argument = skip_restarted_flag(rest)) arguments.push_back(std::move(*argument));
  // Old flags were filtered out above, so the list does not grow by one flag with each update.
  arguments.emplace_back(restarted_flag);
  return arguments;
}

}  // namespace tavrin::core::selfupdate
