/*
 * Resolves the data folder afresh on each call, with the environment variable taking precedence
 * over the build-time path, and looks up subfolders beneath it.
 */
#include "support/shared_data.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace testing_support {

std::string SharedDir() {
  if (const char* env = std::getenv("PNGCANVAS_SHARED")) return env;
  return PNGCANVAS_SHARED_DIR;
}

bool SharedDirPresent(const std::string& subdir) {
  std::error_code ec;
  return std::filesystem::is_directory(SharedDir() + "/" + subdir, ec);
}

std::vector<std::string> ListFiles(const std::string& subdir, const std::string& suffix) {
  std::vector<std::string> files;
  std::error_code ec;
  // With an error code, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(SharedDir() + "/" + subdir, ec)) {
    const std::string path = entry.path().string();
    // The length test keeps the subtraction from wrapping for paths shorter than the suffix.
    if (entry.is_regular_file() && path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      files.push_back(path);
    }
  }
  // Directory order is unspecified; sorting makes test order repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace testing_support
