// Running the program: through the library on consoles of temporary files, or as the
// tarvolk executable in a child process in a directory of its own; and the small
// file-system helpers the tests around it need: a temporary directory that removes itself,
// a scoped change of the working directory, reading a file and listing a folder.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/driver.hpp"

namespace tarvolk::test_support {

// What has reached the file under a stream, without flushing the stream: only the bytes
// the program has flushed itself.
std::string flushedContent(std::FILE* f);
// Everything written to the stream so far.
std::string fullContent(std::FILE* f);

// Standard input, output and error of a run through the library, on unnamed temporary
// files; the input holds the given text.
class TempConsole {
 public:
  explicit TempConsole(std::string_view input);
  ~TempConsole();
  TempConsole(const TempConsole&) = delete;
  TempConsole& operator=(const TempConsole&) = delete;

  std::string out() { return fullContent(out_); }
  std::string err() { return fullContent(err_); }
  // The input the run has not read yet.
  std::string unread();

  Console console{};

 private:
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
};

// A fresh directory below the system's temporary folder, removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Makes dir the working directory until the object goes, then returns to the one before.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string previous_;
};

// Sets the process's umask until the object goes, then puts back the one before, also when
// an assertion ends the test early: a later test in the same process finds its own.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// An unnamed read-write file in the temporary folder, as a descriptor closed on exec that
// the caller closes. Throws std::system_error when it cannot be made.
int anonymousFile();

// The whole content of a file; nothing when it cannot be opened or read as a file.
std::optional<std::string> readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// The names in a directory, "." and ".." left out, sorted.
std::vector<std::string> listDirectory(const std::string& dir);

// How the program is started.
struct ProgramOptions {
  std::string workDir;  // its working directory; must exist
  std::string input;    // the whole of its standard input
  // Standard input opened for writing only, so that every read fails.
  bool unreadableInput = false;
  // Standard output goes to this file instead of being captured (e.g. a full device made
  // in the test's folder), opened with stdoutFlags (and mode 0644 when they create it): a
  // shell's > is O_WRONLY | O_CREAT | O_TRUNC, its >> O_WRONLY | O_CREAT | O_APPEND.
  std::optional<std::string> stdoutPath;
  int stdoutFlags = O_WRONLY;
  // When set, /bin/sh runs this script (sh -c) in workDir instead of the program, with the
  // same streams and signals; args are not used.
  std::optional<std::string> shellScript;
  // Standard error goes where standard output goes, as with 2>&1: the two streams' bytes
  // then come in the order in which the program wrote them.
  bool errorToOutput = false;
  // RLIMIT_FSIZE for the child, in bytes.
  std::optional<rlim_t> fileSizeLimit;
  std::optional<mode_t> umask;
  std::vector<int> ignoredSignals;  // set to SIG_IGN before the program starts
  std::vector<std::string> args;    // arguments after the program's name
};

// How the program ended, and what it printed.
struct ProgramResult {
  bool exited = false;  // ended by exit; exitCode is then valid
  int exitCode = -1;
  bool signaled = false;  // ended by a signal; signal is then valid
  int signal = 0;
  std::string out;  // empty when stdoutPath was given
  std::string err;
  long peakKilobytes = 0;  // the program's peak resident memory (getrusage's ru_maxrss)
};

// A started program. The destructor kills and reaps a child that was not waited for.
class ProgramRun {
 public:
  explicit ProgramRun(const ProgramOptions& options);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end of the program; call once.
  ProgramResult wait();
  // Waits at most limitMs milliseconds: the result when the program ended by then (the
  // run is then waited for), nothing when it still runs.
  std::optional<ProgramResult> waitWithin(int limitMs);

 private:
  ProgramResult collect(int status, const struct rusage& usage);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
};

// Starts the program built by this tree (TARVOLK_EXE) and waits for it.
ProgramResult runTarvolk(const ProgramOptions& options);

// The program's path quoted for a shell script (ProgramOptions::shellScript).
std::string quotedProgramPath();

}  // namespace tarvolk::test_support
