// Windows only (run under Wine): what the shipped helper tells the system
// about itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string_view>

namespace tavrin::helper {
namespace {

const std::filesystem::path shipped_helper_program = TAVRIN_SHIPPED_HELPER_PATH;

// Its manifest declares it long-path aware: with the system's long paths on,
// a plain path past 260 characters reaches the file calls whole.
TEST(WindowsHelper, TheManifestDeclaresLongPathAwareness) {
  HMODULE image = ::LoadLibraryExW(shipped_helper_program.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
  const std::string_view manifest(bytes, ::SizeofResource(image, found));
  EXPECT_NE(
      manifest.find("<longPathAware "
                    "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"),
      std::string_view::npos)
      << manifest;
  ::FreeLibrary(image);
}

}  // namespace
}  // namespace tavrin::helper
