#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tarvelo::cli::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The current environment with some variables set ("" removes one).
inline std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!changes.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

// A child process with its output in files; killed if it outlives its time limit.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const fs::path& scratch) {
    outPath_ = scratch / (".out-" + std::to_string(++Counter()));
    errPath_ = scratch / (".err-" + std::to_string(Counter()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> vars = Environment(env);
    for (const std::string& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // True once it has exited by itself (false: still running after `seconds`).
  bool Wait(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Waits; kills it when it takes too long. -1: crashed, killed or timed out.
  int Finish(double seconds) {
    if (!Wait(seconds)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      exitCode_ = -1;
      timedOut_ = true;
    }
    return exitCode_;
  }
  bool timedOut() const { return timedOut_; }
  int signal() const { return signal_; }
  std::string out() const { return ReadFile(outPath_); }
  std::string err() const { return ReadFile(errPath_); }

  // True while it runs with a handler of its own for `sig`: a signal sent before that would
  // end it by the default action, with nothing said.
  bool Catches(int sig) const {
    if (pid_ <= 0) return false;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SigCgt:", 0) == 0)
        return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
  }
  // How it ended (or that it still runs), with its standard error, for failure messages.
  std::string Describe() const {
    std::string how;
    if (pid_ > 0)
      how = "still running";
    else if (timedOut_)
      how = "killed at its time limit";
    else if (signal_)
      how = std::string("ended by signal ") + std::to_string(signal_) + " (" + strsignal(signal_) +
            ")";
    else
      how = "exit code " + std::to_string(exitCode_);
    const std::string e = err();
    return how + (e.empty() ? "; nothing on standard error" : "; standard error:\n" + e);
  }

 private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
  pid_t pid_ = -1;
  int exitCode_ = -1;
  int signal_ = 0;
  bool timedOut_ = false;
  fs::path outPath_, errPath_;
};

}  // namespace tarvelo::cli::testing
