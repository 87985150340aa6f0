/*
 * Runs a program in a process group of its own, with its output going to unnamed temporary files,
 * and polls for its end until a deadline. Files, unlike pipes, do not fill up while the parent
 * only waits and reads nothing. When the wait is over the whole group is killed, and then both
 * files are read back.
 */
#include "support/tool_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace tarvolk::test_support {

namespace {

int unnamedFile() {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return -1;
  // The duplicate keeps the file open after fclose, and close-on-exec keeps this extra descriptor
  // out of the program.
  const int fd = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
  std::fclose(f);
  return fd;
}

std::string readBack(int fd) {
  std::string text;
  if (::lseek(fd, 0, SEEK_SET) < 0) return text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& argv, const std::string& dir,
                   int timeoutSeconds) {
  ToolResult result;
  const int outFd = unnamedFile();
  const int errFd = unnamedFile();
  if (outFd < 0 || errFd < 0) {
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
    return result;
  }
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);

  // When fork fails, both branches below are skipped and the result keeps started false with empty
  // output.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0 ||
        ::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid > 0) {
    ::setpgid(pid, pid);  // also here, so that the group exists before any kill
    result.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
      // Asked before the deadline is checked, so a program that has already ended is not reported
      // as timed out.
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() > deadline) {
        result.timedOut = true;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An exit with 3 gives 3; death by a signal or a timeout leaves -1.
    if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    // 127 is what the child returns when execv fails.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) result.started = false;
    // What the program left running in its group (a browser's helpers) goes with it.
    ::kill(-pid, SIGKILL);
  }
  result.out = readBack(outFd);
  result.err = readBack(errFd);
  ::close(outFd);
  ::close(errFd);
  return result;
}

bool isExecutableFile(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace tarvolk::test_support
