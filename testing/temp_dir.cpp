/*
 * Makes a scratch folder for a test, clears it away again, and reads, writes and lists files for
 * set-up. The constructor fills path_ only once the folder exists, and the destructor works from
 * path_ alone. Problems are reported through ADD_FAILURE, which lets the test run on, except that
 * names_in lets the filesystem library's exceptions out.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/random.h"

namespace tavrin::testing {

// A new folder of a random name, readable by its owner only (like mkdtemp).
TempDir::TempDir() {
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  for (int attempt = 0; !ec && attempt < 16; ++attempt) {
    auto suffix = platform::random_alphanumeric(6);
    if (!suffix) break;
    auto candidate = base / ("tavrin-test-" + *suffix);
    // A name already taken by a folder gives false with no error, so the loop draws another
    // suffix; a real error sets ec and ends the loop.
    if (std::filesystem::create_directory(candidate, ec) && !ec) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      path_ = std::move(candidate);
      return;
    }
  }
  ADD_FAILURE() << "could not create a temporary folder under " << base << ": " << ec.message();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only files or folders behind; make them removable.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator yields a folder before stepping into it, so the rights added here let the next
    // increment open it. Links are passed over because permissions() follows them and would change
    // the target.
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) ADD_FAILURE() << "could not write " << path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "could not read " << path;
    return {};
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare with a fixed list.
  std::ranges::sort(names);
  return names;
}

}  // namespace tavrin::testing
