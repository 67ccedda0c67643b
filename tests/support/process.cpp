/*
 * Starts a child process with its output redirected into files of a scratch directory, waits for
 * it to end, then reads the files back. The directory belongs to a local object, so the captured
 * text is copied into the result before the files are removed. An environment variable can replace
 * the binary path fixed at build time.
 */
#include "support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

namespace {
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}
}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  TempDir scratch;
  const std::string out_path = scratch.File("stdout");
  const std::string err_path = scratch.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files rather than pipes: a child with much output cannot block on a full pipe while the parent
  // waits.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // posix_spawn finds the end of the arguments by this null pointer. The strings stay owned by
  // program and args.
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  // Death by a signal is reported as a shell does, so signal 11 gives 139.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.standard_output = Slurp(out_path);
  result.standard_error = Slurp(err_path);
  return result;
}

std::string PngCanvasBinary() {
  if (const char* env = std::getenv("PNGCANVAS_BIN")) return env;
  return PNGCANVAS_BINARY;
}

RunResult RunPngCanvas(const std::vector<std::string>& args) {
  return RunProgram(PngCanvasBinary(), args);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pngcanvas-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace testing_support
