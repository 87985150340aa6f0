/*
 * Runs a program as a child process and collects its status, output and peak memory, beside
 * helpers for temporary files, directories and consoles. The ProgramRun constructor opens the
 * streams, builds the arguments and forks; the child continues in childExec. wait or waitWithin
 * reaps the child and passes its status to collect, which reads the streams back and sets pid_ to
 * -1, the mark of a finished run for the waiting methods and the destructor. The captured streams
 * are files, not pipes, so a child with much output never blocks waiting for a reader.
 */
#include "support/run_program.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tarvolk::test_support {

namespace {

// Reads errno, so it must follow the failed call before anything else changes it.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void writeAllTo(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop continues from what is done.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write");
    done += static_cast<std::size_t>(n);
  }
}

std::string readAllFrom(int fd) {
  std::string text;
  // The child's descriptors share this file's offset, which stands at the end of what it wrote;
  // without the seek nothing would be read.
  if (::lseek(fd, 0, SEEK_SET) < 0) fail("lseek");
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void childExec(const ProgramOptions& options, int inFd, int outFd, int errFd,
                            const char* exe, char* const* argv) {
  // dup2 clears close-on-exec on the copies, so these three streams survive execv while the
  // originals close. With errorToOutput both streams share one offset and their texts appear in
  // the order written.
  if (::dup2(inFd, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
      ::dup2(options.errorToOutput ? outFd : errFd, STDERR_FILENO) < 0) {
    ::_exit(126);
  }
  if (::chdir(options.workDir.c_str()) != 0) ::_exit(126);
  if (options.fileSizeLimit) {
    // Soft and hard limit are equal. A write beyond them raises SIGXFSZ, which ends the program,
    // or fails with EFBIG if the test has that signal ignored.
    const struct rlimit limit = {*options.fileSizeLimit, *options.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (options.umask) ::umask(*options.umask);
  // The program starts with the signals it handles at their defaults, whatever the test
  // runner was started with, unless the test asks for them to be ignored.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) std::signal(signal, SIG_DFL);
  // Must come after the reset to defaults, which would undo it. Ignored signals stay ignored
  // across execv.
  for (const int signal : options.ignoredSignals) std::signal(signal, SIG_IGN);
  // The signal mask also passes through execv, so a signal blocked in the test runner would
  // otherwise never reach the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(exe, argv);
  ::_exit(127);
}

}  // namespace

int anonymousFile() {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) fail("tmpfile");
  // The duplicate keeps the already nameless file alive after fclose, and the system frees it when
  // the last descriptor closes.
  const int fd = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
  // fclose may change errno, so the value from fcntl is kept for fail.
  const int error = errno;
  std::fclose(f);
  errno = error;
  if (fd < 0) fail("fcntl F_DUPFD_CLOEXEC");
  return fd;
}

// Shows only what has reached the file, not what still sits in the stream's buffer. pread leaves
// the file offset alone, so the stream can go on writing.
std::string flushedContent(std::FILE* f) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(::fileno(f), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("pread");
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

std::string fullContent(std::FILE* f) {
  std::fflush(f);
  return flushedContent(f);
}

TempConsole::TempConsole(std::string_view input)
    : in_(std::tmpfile()), out_(std::tmpfile()), err_(std::tmpfile()) {
  if (in_ == nullptr || out_ == nullptr || err_ == nullptr) fail("tmpfile");
  std::fwrite(input.data(), 1, input.size(), in_);
  std::rewind(in_);
  console = Console{in_, out_, err_};
}

TempConsole::~TempConsole() {
  std::fclose(in_);
  std::fclose(out_);
  std::fclose(err_);
}

std::string TempConsole::unread() {
  std::string rest;
  for (int c = std::getc(in_); c != EOF; c = std::getc(in_)) rest.push_back(static_cast<char>(c));
  return rest;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarvolk-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real path only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
  return path_ + "/" + name;
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) fail("getcwd");
  previous_ = buffer;
  if (::chdir(dir.c_str()) != 0) fail("chdir " + dir);
}

ScopedChdir::~ScopedChdir() {
  // A destructor must not throw, so a failure is only reported.
  if (::chdir(previous_.c_str()) != 0) std::perror("chdir back");
}

std::optional<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Opening a directory for reading succeeds, so the type is checked too; anything but a regular
  // file gives nothing.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text = readAllFrom(fd);
  ::close(fd);
  return text;
}

void writeFile(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + path);
  writeAllTo(fd, content);
  ::close(fd);
}

std::vector<std::string> listDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) fail("opendir " + dir);
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

ProgramRun::ProgramRun(const ProgramOptions& options) {
  static const char* const kExe = TARVOLK_EXE;
  static const char* const kShell = "/bin/sh";

  int inFd = -1;
  if (options.unreadableInput) {
    // A file without a name, open for writing only: reading it fails with EBADF.
    inFd = ::open(P_tmpdir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (inFd < 0) fail("open a temporary file");
  } else {
    inFd = anonymousFile();
    writeAllTo(inFd, options.input);
    // The child inherits the offset, which the write left at the end; without the seek it would
    // see empty input.
    if (::lseek(inFd, 0, SEEK_SET) < 0) fail("lseek");
  }
  if (options.stdoutPath) {
    // Opened before the child changes directory, so a relative path counts from the test's
    // directory, not from workDir.
    outFd_ = ::open(options.stdoutPath->c_str(), options.stdoutFlags | O_CLOEXEC, 0644);
    if (outFd_ < 0) fail("open " + *options.stdoutPath);
  } else {
    outFd_ = anonymousFile();
  }
  errFd_ = anonymousFile();

  // Everything the child needs is built before the fork.
  std::vector<std::string> words;
  if (options.shellScript) {
    words = {kShell, "-c", *options.shellScript};
  } else {
    words.push_back(kExe);
    words.insert(words.end(), options.args.begin(), options.args.end());
  }
  // The pointers lead into the strings of words, which must stay unchanged until execv; the null
  // pointer ends the list.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    childExec(options, inFd, outFd_, errFd_, options.shellScript ? kShell : kExe, argv.data());
  }
  ::close(inFd);
  // The test's own copy is closed at once, and the resulting -1 tells collect that there is no
  // output to read back.
  if (options.stdoutPath) closeIfOpen(outFd_);
}

// Ends and reaps a child still running, for example after waitWithin ran out, so that no process
// or zombie outlives the test.
ProgramRun::~ProgramRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeIfOpen(outFd_);
  closeIfOpen(errFd_);
}

ProgramResult ProgramRun::wait() {
  if (pid_ <= 0) throw std::logic_error("ProgramRun::wait called twice");
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child, so the peak memory is not mixed with that of
  // earlier runs.
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4");
  }
  return collect(status, usage);
}

std::optional<ProgramResult> ProgramRun::waitWithin(int limitMs) {
  if (pid_ <= 0) throw std::logic_error("ProgramRun::waitWithin after the end");
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    int status = 0;
    struct rusage usage {};
    // WNOHANG returns 0 while the child runs. The check comes before the deadline, so even a limit
    // of 0 polls once; on a timeout pid_ stays set and the caller may wait again.
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) return collect(status, usage);
    if (done < 0 && errno != EINTR) fail("wait4");
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ProgramResult ProgramRun::collect(int status, const struct rusage& usage) {
  // Cleared first, so that if a read below throws, the destructor does not signal a process number
  // that may already belong to another process.
  pid_ = -1;
  ProgramResult result;
  result.peakKilobytes = usage.ru_maxrss;
  result.exited = WIFEXITED(status);
  if (result.exited) result.exitCode = WEXITSTATUS(status);
  result.signaled = WIFSIGNALED(status);
  if (result.signaled) result.signal = WTERMSIG(status);
  if (outFd_ >= 0) result.out = readAllFrom(outFd_);
  result.err = readAllFrom(errFd_);
  closeIfOpen(outFd_);
  closeIfOpen(errFd_);
  return result;
}

std::string quotedProgramPath() {
  std::string quoted = "'";
  for (const char c : std::string_view(TARVOLK_EXE)) {
    // A single quote cannot stand inside a quoted shell word, so it closes the word, adds an
    // escaped quote and reopens it: a'b becomes 'a'\''b'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

ProgramResult runTarvolk(const ProgramOptions& options) {
  ProgramRun run(options);
  return run.wait();
}

}  // namespace tarvolk::test_support
