// Runs the built pngcanvas binary and captures its exit code and output.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int exit_code = -1;
  std::string standard_output;
  std::string standard_error;
};

// Runs program with the arguments (argv[0] = program), no shell involved.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);
// Runs the pngcanvas binary built with the tests.
RunResult RunPngCanvas(const std::vector<std::string>& args);
std::string PngCanvasBinary();

// A fresh empty directory, removed with its contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool FileExists(const std::string& path);

}  // namespace testing_support
