/*
 * Gives the tests a scratch folder and a way to run a program in a child process and look at what
 * it leaves. RunProgram sends the child's output to files in the scratch folder, waits for it to
 * end, then reads them back into a RunResult. Tests usually pass the fixture's dir_ as that
 * folder, so whatever a run writes there goes away with it.
 */
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace tarvelo::cli::testing {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvelo-app-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable string, and `pattern` holds the
    // real name only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code remove_all reports a failed removal here instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every name in a folder, sorted.
inline std::vector<std::string> List(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before tests compare them.
  std::sort(names.begin(), names.end());
  return names;
}

struct RunResult {
  int exitCode = -1;  // -1: did not exit normally (crashed or was killed)
  std::string out;
  std::string err;
};

// Runs the program with these arguments, no shell involved; standard output goes to
// `stdoutPath` (kept there) or, when empty, to a scratch file whose bytes come back in out.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const fs::path& scratch, const std::string& stdoutPath = "") {
  const std::string outPath = stdoutPath.empty() ? (scratch / ".stdout").string() : stdoutPath;
  const std::string errPath = (scratch / ".stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The pointers borrow from `program` and `args`, which outlive the spawn; the closing null marks
  // the end of the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult r;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly; the result then keeps exitCode -1.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return r;
  }
  int status = 0;
  // Waits with no time limit. The files are read only after this, when the child has finished
  // writing.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (stdoutPath.empty()) {
    r.out = ReadFile(outPath);
    // Removed so that a later List of the scratch folder does not show it.
    fs::remove(outPath);
  }
  r.err = ReadFile(errPath);
  fs::remove(errPath);
  return r;
}

}  // namespace tarvelo::cli::testing
