// A fresh folder under the system's temporary folder, removed with everything
// in it when the value is destroyed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for test set-up; they fail the test on error.
// write_file creates missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view contents);
std::string read_file(const std::filesystem::path& path);
// The names of the entries in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace tavrin::testing
