// The tarvolk executable at the ends of its streams, as a shell sets them up: standard
// output sent to a file with > and >>, a FIFO whose reader never comes or never reads, a
// pipe whose reader leaves (the dialogue's and an animation's), SIGPIPE sent from outside,
// and a run with its progress line on a terminal ended by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fifo_reader.hpp"
#include "support/media_files.hpp"
#include "support/option_runs.hpp"
#include "support/run_program.hpp"
#include "support/terminal_run.hpp"

namespace tarvolk {
namespace {

using test_support::listDirectory;
using test_support::ProgramOptions;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::quotedProgramPath;
using test_support::readFile;
using test_support::TempDir;

const char* const kStreamedFormats[] = {"gif", "svg", "webp", "mp4", "webm"};

bool isVideo(const std::string& format) {
  return format == "mp4" || format == "webm";
}

std::vector<std::string> walkingRun(int pictures, const std::string& format,
                                    std::vector<std::string> more) {
  std::vector<std::string> args = {"--preset", "walking", "--pictures", std::to_string(pictures),
                                   "--pins",   "16",      "--format",   format,
                                   "-q"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

bool hasTemporaryFile(const std::string& dir) {
  for (const std::string& name : listDirectory(dir)) {
    if (name.find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

// True when process pid has a file open in dir: one it writes, with a name or without
// (/proc/PID/fd shows an unnamed file as "DIR/#INODE (deleted)").
bool writesInto(pid_t pid, const std::string& dir) {
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string folder = std::string(real) + "/";
  std::free(real);
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : listDirectory(fds)) {
    char target[4096];
    const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(folder, 0) == 0) {
      return true;
    }
  }
  return false;
}

// The system call the program's main thread waits in (/proc/PID/syscall), or -1 when it
// runs or cannot be told.
long mainThreadSyscall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return -1;
  return number;
}

// Waits until the main thread waits in the call, at most limitMs; false when it never did.
bool awaitSyscall(pid_t pid, long number, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (mainThreadSyscall(pid) == number) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class StreamEndsProgram : public ::testing::Test {
 protected:
  void SetUp() override { ffprobe = test_support::toolPath(TARVOLK_FFPROBE); }

  // The frames ffprobe decodes from the video bytes, or why not.
  std::string decodedFrames(const TempDir& dir, const std::string& format,
                            const std::string& bytes) {
    const std::string name = dir.file("decoded." + format);
    test_support::writeFile(name, bytes);
    std::string error;
    auto probe = test_support::probeVideo(ffprobe, name, error);
    if (!error.empty()) return "ffprobe: " + error;
    return probe["nb_read_frames"];
  }

  std::string ffprobe;
};

// Standard output sent to a regular file by the shell, with > (opened for writing only)
// and with >> onto a file that holds bytes already (opened to append): every format gets a
// whole file after what was there. GIF, SVG and WebP are the bytes -o FILE writes; a video
// decodes to every frame: with > its index after the frames, with >>, where a seek cannot
// move a write, the very bytes a FIFO gets (the form for streams, nothing written back).
TEST_F(StreamEndsProgram, AShellsRedirectionsGetWholeFiles) {
  constexpr int kPictures = 6;
  struct Opening {
    const char* shell;
    int flags;
    const char* earlier;  // what the file holds before the run
  };
  const Opening kOpenings[] = {
      {">", O_WRONLY | O_CREAT | O_TRUNC, "an earlier file, cut off by >"},
      {">>", O_WRONLY | O_CREAT | O_APPEND, "earlier bytes kept by >>\n"},
  };
  for (const std::string format : kStreamedFormats) {
    if (isVideo(format) && ffprobe.empty()) continue;
    TempDir dir;
    const ProgramResult plain = test_support::runWithoutInput(
        dir, walkingRun(kPictures, format, {"-o", "plain." + format}));
    ASSERT_EQ(plain.exitCode, 0) << format << ": " << plain.err;
    const std::string fileBytes = readFile(dir.file("plain." + format)).value_or("");
    ASSERT_FALSE(fileBytes.empty()) << format;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    auto received = test_support::readFifo(dir.file("fifo"));
    const ProgramResult streamed =
        test_support::runWithoutInput(dir, walkingRun(kPictures, format, {"-o", "fifo"}));
    ASSERT_EQ(streamed.exitCode, 0) << format << ": " << streamed.err;
    const std::string streamBytes = received.get();
    for (const Opening& o : kOpenings) {
      const std::string context = format + " " + o.shell;
      const std::string name = dir.file("redirected." + format);
      test_support::writeFile(name, o.earlier);
      ProgramOptions options;
      options.workDir = dir.path();
      options.stdoutPath = name;
      options.stdoutFlags = o.flags;
      options.args = walkingRun(kPictures, format, {"-o", "-"});
      const ProgramResult run = test_support::runTarvolk(options);
      ASSERT_TRUE(run.exited) << context << ": ended by signal " << run.signal;
      EXPECT_EQ(run.exitCode, 0) << context << ": " << run.err;
      EXPECT_EQ(run.err, "") << context;
      const std::string bytes = readFile(name).value_or("");
      const std::size_t kept = (o.flags & O_APPEND) != 0 ? std::strlen(o.earlier) : 0;
      ASSERT_GE(bytes.size(), kept) << context;
      EXPECT_EQ(bytes.substr(0, kept), std::string(o.earlier, kept)) << context;
      const std::string written = bytes.substr(kept);
      if (isVideo(format)) {
        EXPECT_EQ(decodedFrames(dir, format, written), std::to_string(kPictures)) << context;
      } else {
        EXPECT_TRUE(written == fileBytes) << context << ": the bytes differ from -o FILE's";
      }
      if (kept > 0) {
        EXPECT_TRUE(written == streamBytes) << context << ": the bytes differ from a FIFO's";
      }
    }
  }
}

// A run into a FIFO that waits (its open for a reader that never comes, a write for one
// that never reads) ends at once with SIGTERM or SIGINT, by the signal, leaving nothing
// beside the FIFO.
TEST_F(StreamEndsProgram, ASignalEndsARunThatWaitsOnAFifo) {
  const int kSignals[] = {SIGTERM, SIGINT};
  for (const std::string format : kStreamedFormats) {
    for (const bool stalled : {false, true}) {
      for (const int signal : kSignals) {
        const std::string context = format +
                                    (stalled ? ", a reader that never reads, " : ", no reader, ") +
                                    strsignal(signal);
        TempDir dir;
        const std::string fifo = dir.file("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << context;
        int reader = -1;
        if (stalled) {
          reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          ASSERT_GE(reader, 0) << context << ": " << std::strerror(errno);
          ::fcntl(reader, F_SETPIPE_SZ, 4096);  // a small pipe fills with the first frames
        }
        ProgramOptions options;
        options.workDir = dir.path();
        options.args = walkingRun(20, format, {"-o", "fifo"});
        ProgramRun run(options);
        if (stalled) {
          // Bytes in the pipe and the program in a write for a while: it cannot go on until
          // someone reads (a pipe takes a large write only when it has a free page).
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          int held = 0;
          int pollsInWrite = 0;
          while (std::chrono::steady_clock::now() < end && (held == 0 || pollsInWrite < 40)) {
            ::ioctl(reader, FIONREAD, &held);
            pollsInWrite = mainThreadSyscall(run.pid()) == SYS_write ? pollsInWrite + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          ASSERT_GT(held, 0) << context << ": the program wrote nothing into the pipe";
          ASSERT_GE(pollsInWrite, 40) << context << ": the program never waited in a write";
        }
        ASSERT_TRUE(awaitSyscall(run.pid(), stalled ? SYS_write : SYS_openat, 60000))
            << context << ": the program never waited on the FIFO";
        ASSERT_EQ(::kill(run.pid(), signal), 0) << context;
        const std::optional<ProgramResult> result = run.waitWithin(2000);
        if (reader >= 0) ::close(reader);
        ASSERT_TRUE(result) << context << ": still running 2 s after the signal";
        ASSERT_TRUE(result->signaled)
            << context << ": exit " << result->exitCode << ", " << result->err;
        EXPECT_EQ(result->signal, signal) << context;
        EXPECT_EQ(result->err, "") << context;
        EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"fifo"}) << context;
      }
    }
  }
}

// The dialogue's reader leaves (head): the run ends as a tool whose reader left does, by
// SIGPIPE (status 128 + 13 in the shell) and quietly, and the temporary files of the
// frames the threads wrote ahead are gone. Through sh, so that the pipe and head are the
// shell's own.
TEST_F(StreamEndsProgram, TheDialoguesReaderLeavingLeavesNoTemporaryFile) {
  for (int attempt = 1; attempt <= 4; ++attempt) {
    const std::string context = "run " + std::to_string(attempt);
    TempDir dir;
    ProgramOptions options;
    options.workDir = dir.path();
    options.shellScript = "{ " + quotedProgramPath() +
                          " --pictures 3000 --pins 16; echo $? > status; } | head -n 3 > head";
    const ProgramResult run = test_support::runTarvolk(options);
    EXPECT_EQ(run.exitCode, 0) << context << ": " << run.err;
    EXPECT_EQ(run.err, "") << context << ": the program said something on the way out";
    EXPECT_EQ(readFile(dir.file("status")), "141\n") << context;
    EXPECT_EQ(readFile(dir.file("head")),
              "  This is TARVOLK Version 1.0 by Emblor \n\n  file:  TEST01.DAT\n")
        << context;
    EXPECT_FALSE(hasTemporaryFile(dir.path())) << context;
  }
}

// An animation's reader leaves after a part of it (head -c): every format fails the same
// way, with exit status 1 and the one line, also when the reader left in the middle of a
// write, and is not ended by SIGPIPE.
TEST_F(StreamEndsProgram, AnAnimationsReaderLeavingIsABrokenPipe) {
  for (const std::string format : kStreamedFormats) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const std::string context = format + ", run " + std::to_string(attempt);
      TempDir dir;
      ProgramOptions options;
      options.workDir = dir.path();
      options.shellScript = "{ " + quotedProgramPath() +
                            " --preset walking --pictures 40 --pins 16 -q --format " + format +
                            " -o - 2> err; echo $? > status; } | head -c 5000 > head";
      const ProgramResult run = test_support::runTarvolk(options);
      EXPECT_EQ(run.exitCode, 0) << context << ": " << run.err;
      EXPECT_EQ(readFile(dir.file("status")), "1\n") << context;
      EXPECT_EQ(readFile(dir.file("err")), "tarvolk: cannot write -: Broken pipe\n") << context;
      EXPECT_EQ(readFile(dir.file("head")).value_or("").size(), 5000u) << context;
    }
  }
}

// SIGPIPE sent to a run writing a file ends it as SIGTERM would: by the signal, with its
// temporary file removed.
TEST_F(StreamEndsProgram, SigpipeFromOutsideLeavesNoTemporaryFile) {
  // A new animation is written without a name until it is complete; one that replaces a
  // file is written to a named temporary file beside it.
  for (const bool replacing : {false, true}) {
    for (const std::string format : {"mp4", "gif"}) {
      const std::string context = format + (replacing ? ", replacing a file" : ", a new file");
      const std::string name = "walk." + format;
      TempDir dir;
      if (replacing) test_support::writeFile(dir.file(name), "an earlier animation\n");
      ProgramOptions options;
      options.workDir = dir.path();
      options.args = walkingRun(2000, format, {"-o", name});
      ProgramRun run(options);
      const auto writing = [&] {
        return replacing ? hasTemporaryFile(dir.path()) : writesInto(run.pid(), dir.path());
      };
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!writing() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_TRUE(writing()) << context << ": the file's writing was never seen";
      ASSERT_EQ(::kill(run.pid(), SIGPIPE), 0) << context;
      const std::optional<ProgramResult> result = run.waitWithin(10000);
      ASSERT_TRUE(result) << context << ": still running after SIGPIPE";
      ASSERT_TRUE(result->signaled) << context << ": exit " << result->exitCode;
      EXPECT_EQ(result->signal, SIGPIPE) << context;
      if (replacing) {
        EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{name}) << context;
        EXPECT_EQ(readFile(dir.file(name)), "an earlier animation\n") << context;
      } else {
        EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{}) << context;
      }
    }
  }
}

// A run with the progress line on a terminal ended by SIGINT (Ctrl-C) or SIGTERM takes the
// line off as a finished run does: the terminal's last bytes are the clearing, "\r\033[K",
// not the text of the line.
TEST_F(StreamEndsProgram, ASignalTakesTheProgressLineOff) {
  for (const int signal : {SIGINT, SIGTERM}) {
    TempDir dir;
    test_support::TerminalStreams streams;
    streams.signalWhenShown = "\rframe ";
    streams.signal = signal;
    const auto run =
        test_support::runOnTerminal({"--preset", "walking", "--pictures", "3000", "--pins", "16",
                                     "--format", "gif", "--progress", "-o", "walk.gif"},
                                    dir.path(), streams);
    ASSERT_TRUE(run.signalSent) << strsignal(signal) << ": " << run.terminal;
    ASSERT_TRUE(run.signaled) << strsignal(signal) << ": exit " << run.exitCode;
    EXPECT_EQ(run.signal, signal);
    ASSERT_GE(run.terminal.size(), 4u);
    EXPECT_EQ(run.terminal.substr(run.terminal.size() - 4), "\r\033[K")
        << strsignal(signal) << ": the line is left on the terminal: " << run.terminal;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{}) << strsignal(signal);
  }
}

}  // namespace
}  // namespace tarvolk
