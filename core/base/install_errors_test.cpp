/*
 * Pins down how installation errors describe themselves: their text, their debug form and the
 * source they hand on. The errors are built by hand from fixed values, and no file is touched.
 * File failures come from one helper, and the tests wrap such errors in InstallError to see what
 * still shows from outside. Expected wording is written out in full, so a changed message fails
 * here.
 */
#include "core/base/install_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tavrin::core {
namespace {

using platform::OsError;

// The result converts to PatchError through its constructor template; the path only has to appear
// in the text and need not exist.
PatchError file_failure(int code) {
  return PatchError::Filesystem{"remove file", "/games/tavrin/a.pak", OsError::from_code(code)};
}

TEST(InstallErrors, FileFailureTextCarriesOperationPathSourceAndHint) {
  struct Row {
    int code;
    FileErrorClass expected_class;
    const char* hint;
  };
  const Row rows[] = {
      {EACCES, FileErrorClass::Denied,
       "Close the game and retry. If access stays denied, use a writable folder under your user account"},
      {EBUSY, FileErrorClass::InUse, "Close the game and retry; another program may be using this file"},
      {ENOENT, FileErrorClass::Other, "Check the installation folder and retry"},
  };
  for (const auto& row : rows) {
    PatchError error = file_failure(row.code);
    OsError os = OsError::from_code(row.code);
    EXPECT_EQ(classify_file_error(os), row.expected_class);
    // The system's own message differs between platforms, so it is taken from OsError; only the
    // words around it are fixed.
    EXPECT_EQ(error.text(), "Could not remove file \"/games/tavrin/a.pak\": " + os.text() + ". " + row.hint);
  }
  // An error without a raw code is judged by its kind alone.
  EXPECT_EQ(classify_file_error(OsError(platform::ErrorKind::PermissionDenied, "no")),
            FileErrorClass::Denied);
}

TEST(InstallErrors, WrappersAreTransparentInTextAndSource) {
  PatchError patch = file_failure(ENOENT);
  InstallError wrapped = patch;
  EXPECT_TRUE(wrapped.is<InstallError::Patch>());
  EXPECT_EQ(wrapped.text(), patch.text());
  // ASSERT rather than EXPECT, since the next lines dereference the pointer.
  ASSERT_NE(wrapped.source(), nullptr);
  EXPECT_EQ(wrapped.source()->text(), patch.source()->text());
  // The source is the OsError itself, so neither InstallError nor PatchError appears as a step of
  // its own.
  EXPECT_NE(dynamic_cast<const OsError*>(wrapped.source()), nullptr);

  InstallError bad_signature = ManifestError(ManifestError::SignatureInvalid{});
  EXPECT_EQ(bad_signature.text(), "signature verification failed");
  EXPECT_EQ(bad_signature.source(), nullptr);

  // Here the ZstdLimitError is itself the source, while its text is also the tail of the message.
  InstallError frame = ManifestError(ManifestError::Frame{ZstdLimitError::Trailing{}});
  EXPECT_EQ(frame.text(), "index frame is invalid: data follows the zstd frame");
  ASSERT_NE(frame.source(), nullptr);
  EXPECT_NE(dynamic_cast<const ZstdLimitError*>(frame.source()), nullptr);

  InstallError service = ServiceError(ServiceError::TooLarge{});
  EXPECT_EQ(service.text(), "Service response exceeds its size limit");
  EXPECT_EQ(service.source(), nullptr);
}

TEST(InstallErrors, TextsAndDebugForms) {
  struct Row {
    InstallError error;
    std::string text;
    std::string debug;
  };
  // The debug form names the wrappers from the outside in, as in Patch(Metadata(SequenceTooOld
  // ...)), while the text shows nothing of InstallError. 5000000000 does not fit in 32 bits, so a
  // narrowed byte count would show.
  const Row rows[] = {
      {PatchError(PatchError::InsufficientSpace{5000000000, 1000}),
       "Not enough disk space (need 5000000000 bytes; 1000 available)",
       "Patch(InsufficientSpace { required: 5000000000, available: 1000 })"},
      {ManifestError(ManifestError::ProductMismatch{Product::Game, Product::Launcher}),
       "product mismatch: expected Game, root says Launcher",
       "Manifest(ProductMismatch { expected: Game, actual: Launcher })"},
      {ManifestError(ManifestError::TooLarge{"release index", 9, 8}),
       "release index exceeds its size limit: 9 bytes > 8",
       R"(Manifest(TooLarge { what: "release index", size: 9, max: 8 }))"},
      {PatchError(PatchError::Http{503, std::chrono::seconds(7)}), "Download server returned HTTP 503",
       "Patch(Http { status: 503, retry_after: Some(7) })"},
      {PatchError(PatchError::Metadata{ManifestError::SequenceTooOld{3, 4}}),
       "Release metadata is invalid: sequence 3 is older than minimum 4",
       "Patch(Metadata(SequenceTooOld { sequence: 3, minimum: 4 }))"},
      {InstallError::ReleaseKeyChanged{}, "Release key changed — reinstall from tavrin.game",
       "ReleaseKeyChanged"},
      {InstallError::NotInstalled{}, "Game is not installed", "NotInstalled"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.error.text(), row.text);
    EXPECT_EQ(row.error.debug(), row.debug);
  }
}

// The text of Metadata already contains the wrapped error's text, so the chain of sources ends
// here.
TEST(InstallErrors, MetadataOffersNoSource) {
  PatchError metadata = PatchError::Metadata{ManifestError::Frame{ZstdLimitError::TooLarge{}}};
  EXPECT_EQ(metadata.source(), nullptr);
}

}  // namespace
}  // namespace tavrin::core
