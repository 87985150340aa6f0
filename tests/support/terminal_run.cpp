/*
 * Runs the program in a forked child whose standard streams are each either the slave side of a
 * new pseudo-terminal or an unnamed file. The parent types the given text, then alternates between
 * reading the master side and checking for the child's end, sending the requested signal on the
 * way. Only after the child is reaped are the rest of the terminal's bytes and the files
 * collected.
 */
#include "support/terminal_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>

#include "support/run_program.hpp"

namespace tarvolk::test_support {

namespace {

// Takes the reason from errno, so call it directly after the failing call.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string readFrom(int fd) {
  std::string text;
  // The child wrote through the same open file, whose shared offset now stands behind its last
  // byte; without the rewind nothing would be read.
  if (::lseek(fd, 0, SEEK_SET) < 0) fail("lseek");
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Reads what is ready on the terminal's master side, waiting at most timeoutMs for it, so
// that the program never waits for room on the terminal.
void readReady(int master, std::string& text, int timeoutMs) {
  pollfd ready{master, POLLIN, 0};
  if (::poll(&ready, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  const ssize_t n = ::read(master, buffer, sizeof buffer);
  if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

TerminalResult runOnTerminal(const std::vector<std::string>& args, const std::string& workDir,
                             TerminalStreams streams) {
  static const char* const kExe = TARVOLK_EXE;
  int master = -1;
  int slave = -1;
  termios settings{};
  cfmakeraw(&settings);  // no echo, no line-end mapping: the bytes as the program wrote them
  if (::openpty(&master, &slave, nullptr, &settings, nullptr) != 0) fail("openpty");
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  const int inFd = streams.input ? slave : anonymousFile();
  const int outFd = streams.output ? slave : anonymousFile();
  const int errFd = streams.error ? slave : anonymousFile();

  std::vector<std::string> words{kExe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into words, which must stay unchanged until execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // The duplicates made by dup2 lack the close-on-exec flag, so just these survive execv.
    if (::dup2(inFd, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
        ::dup2(errFd, STDERR_FILENO) < 0 || ::chdir(workDir.c_str()) != 0) {
      ::_exit(126);
    }
    // An ignored signal would stay ignored across execv.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
      std::signal(signal, SIG_DFL);
    ::execv(kExe, argv.data());
    ::_exit(127);
  }
  ::close(slave);
  // A write may take only part: of 10 bytes, 6 taken leaves at = 6 and 4 for the next round.
  for (std::size_t at = 0; at < streams.typed.size();) {
    const ssize_t n = ::write(master, streams.typed.data() + at, streams.typed.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write");
    at += static_cast<std::size_t>(n);
  }
  TerminalResult result;
  int status = 0;
  for (;;) {
    readReady(master, result.terminal, 20);
    // Searches all text gathered so far, so a match split between two reads is still found.
    if (streams.signal != 0 && !result.signalSent &&
        result.terminal.find(streams.signalWhenShown) != std::string::npos) {
      result.signalSent = ::kill(pid, streams.signal) == 0;
    }
    // WNOHANG returns 0 while the child runs, which leads back to reading; the 20 ms poll keeps
    // the loop from spinning.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) fail("waitpid");
  }
  // With the program gone, the rest of what it wrote, then EIO: no one has the terminal open.
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.terminal.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  // Exit code 3 gives exited and exitCode 3; death by SIGTERM gives signaled and signal 15, with
  // exitCode still -1.
  result.exited = WIFEXITED(status);
  if (result.exited) result.exitCode = WEXITSTATUS(status);
  result.signaled = WIFSIGNALED(status);
  if (result.signaled) result.signal = WTERMSIG(status);
  if (!streams.output) {
    result.out = readFrom(outFd);
    ::close(outFd);
  }
  if (!streams.error) {
    result.err = readFrom(errFd);
    ::close(errFd);
  }
  // With terminal input, inFd is the slave, already closed above.
  if (!streams.input) ::close(inFd);
  return result;
}

}  // namespace tarvolk::test_support
