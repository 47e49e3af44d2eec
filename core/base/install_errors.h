// Errors of the installation and patch pipeline.
//
// InstallError is what an installation run returns. It wraps ManifestError
// (the signed release and its documents), PatchError (disk, locks, downloads)
// and ServiceError (capped HTTPS fetches) transparently: the wrapper takes the
// wrapped error's text and source, so a walk along sources never meets it.
// Every variant has a fixed English text; the views turn variants into
// localised messages, the English texts serve the log and message details.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/product.h"
#include "platform/error.h"
#include "platform/os_error.h"

namespace tavrin::core {

// The domain shown in "Release key changed — reinstall from ...".
inline constexpr std::string_view product_website_domain = "tavrin.game";

// Bounded one-frame zstd decoding.
class ZstdLimitError final : public platform::VariantError<ZstdLimitError> {
 public:
  struct TooLarge {};
  struct Zstd {
    platform::OsError error;
  };
  struct Trailing {};
  using Variant = std::variant<TooLarge, Zstd, Trailing>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> ZstdLimitError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// The signed release and its documents. `std::string_view` fields hold fixed
// texts chosen where the error is raised; `std::string` fields owned ones.
class ManifestError final : public platform::VariantError<ManifestError> {
 public:
  struct TooLarge {
    std::string_view what;
    std::uint64_t size;
    std::uint64_t max;
  };
  struct SignatureMalformed {
    std::string_view reason;
  };
  struct SignatureInvalid {};
  struct InvalidJson {
    std::string_view what;
    std::string reason;
  };
  struct ProductMismatch {
    Product expected;
    Product actual;
  };
  struct TargetMismatch {
    std::string expected;
    std::string actual;
  };
  struct SequenceTooOld {
    std::uint64_t sequence;
    std::uint64_t minimum;
  };
  struct Equivocation {
    std::uint64_t sequence;
  };
  struct Invalid {
    std::string_view what;
    std::string_view reason;
  };
  struct ObjectMismatch {
    std::string_view what;
  };
  struct Frame {
    ZstdLimitError error;
  };
  struct InvalidPath {
    std::string path;
    std::string_view reason;
  };
  struct DuplicatePath {
    std::string path;
  };
  struct PathPrefixCollision {
    std::string path;
  };
  struct InvalidUrl {
    std::string url;
    std::string_view reason;
  };
  struct TooManyFiles {
    std::uint64_t count;
    std::uint64_t max;
  };
  struct TotalSizeExceeded {
    std::uint64_t total;
    std::uint64_t max;
  };
  struct InvalidExecutable {
    std::string path;
  };
  using Variant = std::variant<TooLarge, SignatureMalformed, SignatureInvalid, InvalidJson, ProductMismatch,
                               TargetMismatch, SequenceTooOld, Equivocation, Invalid, ObjectMismatch, Frame,
                               InvalidPath, DuplicatePath, PathPrefixCollision, InvalidUrl, TooManyFiles,
                               TotalSizeExceeded, InvalidExecutable>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> ManifestError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// Disk, locks and downloads.
class PatchError final : public platform::VariantError<PatchError> {
 public:
  struct Io {
    platform::OsError error;
  };
  // A file operation that failed; `operation` is a fixed verb phrase such as
  // "open for writing".
  struct Filesystem {
    std::string_view operation;
    std::filesystem::path path;
    platform::OsError source;
  };
  struct Busy {};
  struct GameRunning {};
  struct UnsafePath {};
  struct Network {
    platform::OsError error;
  };
  struct InvalidRange {};
  struct Unavailable {};
  struct Integrity {};
  struct Metadata {
    ManifestError error;
  };
  struct InvalidState {};
  struct Rollback {};
  struct Equivocation {};
  struct InsufficientSpace {
    std::uint64_t required;
    std::uint64_t available;
  };
  // `retry_after` is carried for the download code; the text never shows it.
  struct Http {
    std::uint16_t status;
    std::optional<std::chrono::seconds> retry_after;
  };
  using Variant =
      std::variant<Io, Filesystem, Busy, GameRunning, UnsafePath, Network, InvalidRange, Unavailable,
                   Integrity, Metadata, InvalidState, Rollback, Equivocation, InsufficientSpace, Http>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> PatchError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// The capped HTTPS fetch. No fields, no source.
class ServiceError final : public platform::VariantError<ServiceError> {
 public:
  struct UnsafeUrl {};
  struct Network {};
  struct TooLarge {};
  struct Invalid {};
  using Variant = std::variant<UnsafeUrl, Network, TooLarge, Invalid>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> ServiceError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

class InstallError final : public platform::VariantError<InstallError> {
 public:
  struct ReleaseKeyChanged {};
  struct Trust {};
  struct Manifest {
    ManifestError error;
  };
  struct Patch {
    PatchError error;
  };
  struct Service {
    ServiceError error;
  };
  struct NoRelease {};
  struct NotInstalled {};
  struct ServerUnavailable {};
  struct LauncherFiles {
    platform::OsError error;
  };
  struct Launch {
    platform::OsError error;
  };
  using Variant = std::variant<ReleaseKeyChanged, Trust, Manifest, Patch, Service, NoRelease, NotInstalled,
                               ServerUnavailable, LauncherFiles, Launch>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> InstallError(T&& v) : value_(std::forward<T>(v)) {}
  // The wrapped areas convert directly: `return InstallError(patch_error);`.
  InstallError(ManifestError e) : value_(Manifest{std::move(e)}) {}
  InstallError(PatchError e) : value_(Patch{std::move(e)}) {}
  InstallError(ServiceError e) : value_(Service{std::move(e)}) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

// Which hint a file failure gets, and which of three messages the views show.
enum class FileErrorClass { InUse, Denied, Other };
FileErrorClass classify_file_error(const platform::OsError& error);

}  // namespace tavrin::core
