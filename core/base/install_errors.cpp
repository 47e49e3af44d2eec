/*
 * Turns the failures of release checking, patching, service requests and installation into three
 * views: text() gives a readable sentence, debug() names the case with its stored fields, and
 * source() points at an underlying error where there is one. Each error class keeps its current
 * case in the variant value_, and the methods choose their answer by that case. The classes nest:
 * InstallError passes on the text of the Manifest, Patch or Service error it wraps. File failures
 * also get a hint, which classify_file_error selects from the OS error.
 */
#include "core/base/install_errors.h"

#include <fmt/format.h>

#include "platform/debug_format.h"

namespace tavrin::core {

using platform::debug_tuple;
using platform::DebugRaw;
using platform::DebugRecord;
using platform::Overloaded;

namespace {

// Returns advice without a final full stop, because PatchError::text() puts it at the very end of
// its message. The views refer to string literals, so they stay valid after the error is gone.
std::string_view file_error_hint(const platform::OsError& error) {
  switch (classify_file_error(error)) {
    case FileErrorClass::InUse:
      return "Close the game and retry; another program may be using this file";
    case FileErrorClass::Denied:
      return "Close the game and retry. If access stays denied, use a writable folder under your "
             "user account";
    // Leaves the switch for the general advice below. Without a default label, a compiler can warn
    // when a new class is added but not handled here.
    case FileErrorClass::Other:
      break;
  }
  return "Check the installation folder and retry";
}

}  // namespace

FileErrorClass classify_file_error(const platform::OsError& error) {
  // Tested before the kind, so an error that is both a sharing violation and a permission failure
  // counts as in use and gets the more specific advice. ETXTBSY from opening a running program for
  // writing ends up here.
  if (error.is_sharing_violation()) return FileErrorClass::InUse;
  if (error.kind() == platform::ErrorKind::PermissionDenied) return FileErrorClass::Denied;
  return FileErrorClass::Other;
}

// ---- ZstdLimitError

std::string ZstdLimitError::text() const {
  // std::visit needs the same return type from each handler, so those that return a literal name
  // std::string explicitly; the concatenation already yields one. There is no catch-all, so a new
  // case does not compile until it has a text.
  return std::visit(Overloaded{
                        [](const TooLarge&) -> std::string { return "decoded data exceeds its limit"; },
                        [](const Zstd& v) { return "zstd: " + v.error.text(); },
                        [](const Trailing&) -> std::string { return "data follows the zstd frame"; },
                    },
                    value_);
}

const platform::Error* ZstdLimitError::source() const {
  // get() gives null when another case is held. The returned pointer refers into this object, so
  // it must not be used after the error is destroyed or assigned to.
  const auto* zstd = get<Zstd>();
  return zstd ? &zstd->error : nullptr;
}

std::string ZstdLimitError::debug() const {
  // Fixed cases print only their name; the Zstd case also hands its inner error to debug_tuple, so
  // the cause is not lost in logs.
  return std::visit(Overloaded{
                        [](const TooLarge&) -> std::string { return "TooLarge"; },
                        [](const Zstd& v) { return debug_tuple("Zstd", v.error); },
                        [](const Trailing&) -> std::string { return "Trailing"; },
                    },
                    value_);
}

// ---- ManifestError

std::string ManifestError::text() const {
  // Most of these cases carry their details as values and are put into words only here, so code
  // that reports them fills in fields and does not build sentences.
  return std::visit(
      Overloaded{
          [](const TooLarge& v) {
            // The actual size comes first, then the limit: 70000 bytes against 65536 reads "70000
            // bytes > 65536".
            return fmt::format("{} exceeds its size limit: {} bytes > {}", v.what, v.size, v.max);
          },
          [](const SignatureMalformed& v) { return fmt::format("signature malformed: {}", v.reason); },
          [](const SignatureInvalid&) -> std::string { return "signature verification failed"; },
          [](const InvalidJson& v) { return fmt::format("invalid {} JSON: {}", v.what, v.reason); },
          [](const ProductMismatch& v) {
            // The stored products are values that need product_display_name() to become readable,
            // while the targets in the next case are formatted directly.
            return fmt::format("product mismatch: expected {}, root says {}",
                               product_display_name(v.expected), product_display_name(v.actual));
          },
          [](const TargetMismatch& v) {
            return fmt::format("target mismatch: expected {}, root says {}", v.expected, v.actual);
          },
          [](const SequenceTooOld& v) {
            return fmt::format("sequence {} is older than minimum {}", v.sequence, v.minimum);
          },
          [](const Equivocation& v) {
            // Carries only the shared sequence number; the two roots themselves are not part of
            // the error.
            return fmt::format("two different roots were published for sequence {}", v.sequence);
          },
          [](const Invalid& v) { return fmt::format("invalid {}: {}", v.what, v.reason); },
          [](const ObjectMismatch& v) {
            // One text covers both a wrong size and a wrong hash; the error does not record which
            // of them differed.
            return fmt::format("{} does not match its declared size or SHA-256", v.what);
          },
          [](const Frame& v) { return "index frame is invalid: " + v.error.text(); },
          [](const InvalidPath& v) { return fmt::format("invalid file path {}: {}", v.path, v.reason); },
          [](const DuplicatePath& v) {
            // Names the comparison because the two paths may differ in case, and a reader looking
            // for an exact repeat would not find one.
            return fmt::format("duplicate file path (case-insensitive comparison): {}", v.path);
          },
          [](const PathPrefixCollision& v) {
            // Such a collision means one path is needed both as a file and as a folder, for
            // example "data" next to "data/a.bin".
            return fmt::format("file/directory prefix collision at {}", v.path);
          },
          [](const InvalidUrl& v) { return fmt::format("invalid release URL {}: {}", v.url, v.reason); },
          [](const TooManyFiles& v) {
            return fmt::format("release declares {} files, limit is {}", v.count, v.max);
          },
          [](const TotalSizeExceeded& v) {
            return fmt::format("release total size {} exceeds limit {}", v.total, v.max);
          },
          [](const InvalidExecutable& v) {
            return fmt::format("executable {} is not declared in a group with executable = true", v.path);
          },
      },
      value_);
}

const platform::Error* ManifestError::source() const {
  // Frame is the one case here with an error object behind it. The reasons of the other cases are
  // already part of their text, so they return null.
  const auto* frame = get<Frame>();
  return frame ? &frame->error : nullptr;
}

std::string ManifestError::debug() const {
  // Uses the names of the cases and fields, not the sentences of text(), so the two can change
  // independently. A field added to a case has to be added here as well to appear.
  return std::visit(
      Overloaded{
          [](const TooLarge& v) {
            return DebugRecord("TooLarge")
                .field("what", v.what)
                .field("size", v.size)
                .field("max", v.max)
                .finish();
          },
          [](const SignatureMalformed& v) {
            return DebugRecord("SignatureMalformed").field("reason", v.reason).finish();
          },
          [](const SignatureInvalid&) -> std::string { return "SignatureInvalid"; },
          [](const InvalidJson& v) {
            return DebugRecord("InvalidJson").field("what", v.what).field("reason", v.reason).finish();
          },
          [](const ProductMismatch& v) {
            // text() and debug() both go through product_display_name(), so a product has the same
            // name in messages and logs.
            return DebugRecord("ProductMismatch")
                .field("expected", DebugRaw{product_display_name(v.expected)})
                .field("actual", DebugRaw{product_display_name(v.actual)})
                .finish();
          },
          [](const TargetMismatch& v) {
            return DebugRecord("TargetMismatch")
                .field("expected", v.expected)
                .field("actual", v.actual)
                .finish();
          },
          [](const SequenceTooOld& v) {
            return DebugRecord("SequenceTooOld")
                .field("sequence", v.sequence)
                .field("minimum", v.minimum)
                .finish();
          },
          [](const Equivocation& v) {
            return DebugRecord("Equivocation").field("sequence", v.sequence).finish();
          },
          [](const Invalid& v) {
            return DebugRecord("Invalid").field("what", v.what).field("reason", v.reason).finish();
          },
          [](const ObjectMismatch& v) {
            return DebugRecord("ObjectMismatch").field("what", v.what).finish();
          },
          [](const Frame& v) { return debug_tuple("Frame", v.error); },
          [](const InvalidPath& v) {
            return DebugRecord("InvalidPath").field("path", v.path).field("reason", v.reason).finish();
          },
          [](const DuplicatePath& v) { return DebugRecord("DuplicatePath").field("path", v.path).finish(); },
          [](const PathPrefixCollision& v) {
            return DebugRecord("PathPrefixCollision").field("path", v.path).finish();
          },
          [](const InvalidUrl& v) {
            return DebugRecord("InvalidUrl").field("url", v.url).field("reason", v.reason).finish();
          },
          [](const TooManyFiles& v) {
            return DebugRecord("TooManyFiles").field("count", v.count).field("max", v.max).finish();
          },
          [](const TotalSizeExceeded& v) {
            return DebugRecord("TotalSizeExceeded").field("total", v.total).field("max", v.max).finish();
          },
          [](const InvalidExecutable& v) {
            return DebugRecord("InvalidExecutable").field("path", v.path).finish();
          },
      },
      value_);
}

// ---- PatchError

std::string PatchError::text() const {
  // Several cases give a fixed sentence although they hold more. Io and Network do not mention
  // their inner error, which is reachable through source() and debug(); Filesystem puts its cause
  // into the sentence.
  return std::visit(
      Overloaded{
          [](const Io&) -> std::string { return "Could not access game installation"; },
          [](const Filesystem& v) {
            // The operation must be a phrase that fits after "Could not", such as "rename into
            // destination". With ETXTBSY as the source, the message ends with the advice to close
            // the game because another program may be using the file.
            return fmt::format("Could not {} \"{}\": {}. {}", v.operation, v.path.string(), v.source.text(),
                               file_error_hint(v.source));
          },
          [](const Busy&) -> std::string { return "Another installation operation is running"; },
          [](const GameRunning&) -> std::string { return "Close the game before activating the update"; },
          [](const UnsafePath&) -> std::string { return "Unsafe installation path"; },
          [](const Network&) -> std::string { return "Download failed; retry to resume"; },
          [](const InvalidRange&) -> std::string { return "Download server returned an invalid byte range"; },
          [](const Unavailable&) -> std::string {
            return "A release file is no longer available from the server";
          },
          [](const Integrity&) -> std::string {
            return "Downloaded file failed size or SHA-256 verification";
          },
          [](const Metadata& v) { return "Release metadata is invalid: " + v.error.text(); },
          [](const InvalidState&) -> std::string { return "Installation state is invalid"; },
          [](const Rollback&) -> std::string { return "Refusing an older release"; },
          [](const Equivocation&) -> std::string {
            return "The release feed published two different releases under one sequence";
          },
          [](const InsufficientSpace& v) {
            // Both amounts are plain byte counts without rounding: 5000 required and 1200
            // available reads "need 5000 bytes; 1200 available".
            return fmt::format("Not enough disk space (need {} bytes; {} available)", v.required,
                               v.available);
          },
          [](const Http& v) { return fmt::format("Download server returned HTTP {}", v.status); },
      },
      value_);
}

// Returns the address of the error stored in the held case, valid only as long as this object
// keeps that case. Metadata also wraps an error but yields null here; its details appear in text()
// and debug().
const platform::Error* PatchError::source() const {
  if (const auto* io = get<Io>()) return &io->error;
  if (const auto* fs = get<Filesystem>()) return &fs->source;
  if (const auto* network = get<Network>()) return &network->error;
  return nullptr;
}

std::string PatchError::debug() const {
  return std::visit(
      Overloaded{
          [](const Io& v) { return debug_tuple("Io", v.error); },
          [](const Filesystem& v) {
            // Keeps operation, path and source as separate fields and leaves out the hint, which
            // can be derived from the source again.
            return DebugRecord("Filesystem")
                .field("operation", v.operation)
                .field("path", v.path)
                .field("source", v.source)
                .finish();
          },
          [](const Busy&) -> std::string { return "Busy"; },
          [](const GameRunning&) -> std::string { return "GameRunning"; },
          [](const UnsafePath&) -> std::string { return "UnsafePath"; },
          [](const Network& v) { return debug_tuple("Network", v.error); },
          [](const InvalidRange&) -> std::string { return "InvalidRange"; },
          [](const Unavailable&) -> std::string { return "Unavailable"; },
          [](const Integrity&) -> std::string { return "Integrity"; },
          [](const Metadata& v) { return debug_tuple("Metadata", v.error); },
          [](const InvalidState&) -> std::string { return "InvalidState"; },
          [](const Rollback&) -> std::string { return "Rollback"; },
          [](const Equivocation&) -> std::string { return "Equivocation"; },
          [](const InsufficientSpace& v) {
            return DebugRecord("InsufficientSpace")
                .field("required", v.required)
                .field("available", v.available)
                .finish();
          },
          [](const Http& v) {
            // Stays empty when the response gave no retry_after, so the output tells a missing
            // value from a delay of zero. count() drops the unit, so the field shows a bare
            // number.
            std::optional<std::int64_t> secs;
            if (v.retry_after) secs = v.retry_after->count();
            return DebugRecord("Http").field("status", v.status).field("retry_after", secs).finish();
          },
      },
      value_);
}

// ---- ServiceError

std::string ServiceError::text() const {
  // All handlers return string literals, so the visit yields a const char* that becomes a
  // std::string on return. A handler that formats its text would break the common return type;
  // then each of them has to name std::string.
  return std::visit(
      Overloaded{
          [](const UnsafeUrl&) { return "Service address must use HTTPS without credentials or fragments"; },
          [](const Network&) { return "Service request failed; check connection and retry"; },
          [](const TooLarge&) { return "Service response exceeds its size limit"; },
          [](const Invalid&) { return "Service response has an unsupported format"; },
      },
      value_);
}

std::string ServiceError::debug() const {
  // Indexed by the variant's position, so the names must follow the order in which its
  // alternatives are declared, one for each; index 2 prints "TooLarge". The compiler does not
  // check this, unlike the visits elsewhere, so change both together.
  static constexpr const char* names[] = {"UnsafeUrl", "Network", "TooLarge", "Invalid"};
  return names[value_.index()];
}

// ---- InstallError

std::string InstallError::text() const {
  // Wrapped errors speak for themselves: a Patch holding Busy reads "Another installation
  // operation is running", with no prefix. LauncherFiles and Launch hold an error that their fixed
  // sentences leave out, so a log needs source() or debug() as well.
  return std::visit(
      Overloaded{
          [](const ReleaseKeyChanged&) {
            // The domain comes from a shared constant, so the advice follows a change of it.
            return fmt::format("Release key changed — reinstall from {}", product_website_domain);
          },
          [](const Trust&) -> std::string { return "Release signing key is not configured correctly"; },
          [](const Manifest& v) { return v.error.text(); },
          [](const Patch& v) { return v.error.text(); },
          [](const Service& v) { return v.error.text(); },
          [](const NoRelease&) -> std::string { return "No release has been published yet"; },
          [](const NotInstalled&) -> std::string { return "Game is not installed"; },
          [](const ServerUnavailable&) -> std::string {
            return "Selected server has no verified online endpoint";
          },
          [](const LauncherFiles&) -> std::string { return "Could not replace the launcher's files"; },
          [](const Launch&) -> std::string { return "Could not start the installed game"; },
      },
      value_);
}

const platform::Error* InstallError::source() const {
  // For the three wrappers this skips a level and returns the cause of the wrapped error, since
  // text() already shows that error's own sentence. A Patch with a Filesystem failure leads
  // straight to the OS error, and one with Busy gives null. The explicit return types turn the
  // addresses of different error classes into one pointer type. The generic handler is chosen only
  // when no exact one fits, so a new case with a cause needs its own handler or it silently
  // reports none.
  return std::visit(Overloaded{
                        [](const Manifest& v) { return v.error.source(); },
                        [](const Patch& v) { return v.error.source(); },
                        [](const Service& v) { return v.error.source(); },
                        [](const LauncherFiles& v) -> const platform::Error* { return &v.error; },
                        [](const Launch& v) -> const platform::Error* { return &v.error; },
                        [](const auto&) -> const platform::Error* { return nullptr; },
                    },
                    value_);
}

std::string InstallError::debug() const {
  // Unlike source(), this keeps each level: a failed file operation shows Patch around the
  // PatchError's own debug form, so a log tells which layer reported it. Cases without a stored
  // error print their name alone.
  return std::visit(Overloaded{
                        [](const ReleaseKeyChanged&) -> std::string { return "ReleaseKeyChanged"; },
                        [](const Trust&) -> std::string { return "Trust"; },
                        [](const Manifest& v) { return debug_tuple("Manifest", v.error); },
                        [](const Patch& v) { return debug_tuple("Patch", v.error); },
                        [](const Service& v) { return debug_tuple("Service", v.error); },
                        [](const NoRelease&) -> std::string { return "NoRelease"; },
                        [](const NotInstalled&) -> std::string { return "NotInstalled"; },
                        [](const ServerUnavailable&) -> std::string { return "ServerUnavailable"; },
                        [](const LauncherFiles& v) { return debug_tuple("LauncherFiles", v.error); },
                        [](const Launch& v) { return debug_tuple("Launch", v.error); },
                    },
                    value_);
}

}  // namespace tavrin::core
