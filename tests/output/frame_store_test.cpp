#include "output/frame_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.hpp"
#include "core/model.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::listDirectory;
using test_support::readFile;
using test_support::ScopedChdir;
using test_support::TempConsole;
using test_support::TempDir;
using test_support::writeFile;

// A text of some size with every line different, so that a missing or doubled piece shows.
std::string sampleText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::to_string(i * 7919 % 100003) + ".250000  -1.5\n";
  return text;
}

// The state of the injected system calls (plain function pointers, so it lives here).
// A call of a kind fails when its number (counted from 1 for the run) reaches the set one.
struct Faults {
  int failOpenAt = 0;
  int openError = EMFILE;
  int failWriteAt = 0;
  int writeError = ENOSPC;
  bool failWriteWithNothing = false;  // the failing write returns 0 instead of -1
  int failCloseAt = 0;
  int closeError = EIO;
  std::size_t maxChunk = 0;         // a write takes at most this many bytes; 0: all it is given
  bool interruptOddWrites = false;  // odd-numbered writes return EINTR before writing
  int raiseAtWrite = 0;             // raise raiseSignal after this write took its bytes
  int raiseSignal = 0;

  int opens = 0;
  int writes = 0;
  int closes = 0;
  std::map<int, std::string> openFiles;  // descriptor -> name
  std::vector<std::string> unlinked;
  bool faulted = false;
  std::string faultedName;  // the file whose call was made to fail

  void fault(const std::string& name) {
    faulted = true;
    faultedName = name;
  }
};

Faults gFaults;

int faultyOpen(const char* path, int flags, mode_t mode) {
  Faults& f = gFaults;
  if (++f.opens == f.failOpenAt) {
    f.fault(path);
    errno = f.openError;
    return -1;
  }
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) f.openFiles[fd] = path;
  return fd;
}

ssize_t faultyWrite(int fd, const void* data, std::size_t size) {
  Faults& f = gFaults;
  if (++f.writes == f.failWriteAt) {
    f.fault(f.openFiles[fd]);
    if (f.failWriteWithNothing) return 0;
    errno = f.writeError;
    return -1;
  }
  if (f.interruptOddWrites && f.writes % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  const std::size_t n = f.maxChunk != 0 && size > f.maxChunk ? f.maxChunk : size;
  const ssize_t written = ::write(fd, data, n);
  if (f.writes == f.raiseAtWrite) std::raise(f.raiseSignal);
  return written;
}

int faultyClose(int fd) {
  Faults& f = gFaults;
  const std::string name = f.openFiles[fd];
  f.openFiles.erase(fd);
  const int result = ::close(fd);  // the descriptor is gone even when close reports failure
  if (++f.closes == f.failCloseAt) {
    f.fault(name);
    errno = f.closeError;
    return -1;
  }
  return result;
}

int faultyUnlink(const char* path) {
  gFaults.unlinked.push_back(path);
  return ::unlink(path);
}

const FileCalls kFaultyCalls = {faultyOpen, faultyWrite, faultyClose, faultyUnlink, ::rename};

// Every test works in a fresh directory of its own.
class DirectoryStoreTest : public ::testing::Test {
 protected:
  DirectoryStoreTest() { gFaults = Faults{}; }

  std::vector<std::string> files() const { return listDirectory(dir.path()); }

  TempDir dir;
  ScopedChdir inDir{dir.path()};
};

TEST_F(DirectoryStoreTest, StoresExactlyTheTextAndReplacesAnEarlierFile) {
  writeFile("TEST01.DAT", std::string(100000, 'x'));  // longer than what replaces it
  DirectoryStore store;
  const std::string text = sampleText(50);
  EXPECT_FALSE(store.store("TEST01.DAT", text).has_value());
  EXPECT_EQ(readFile("TEST01.DAT"), text);

  EXPECT_FALSE(store.store("TEST02.DAT", "").has_value());
  EXPECT_EQ(readFile("TEST02.DAT"), "");
  EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"}));
}

// The store keeps its own copy of the calls it is given, so calls built in a temporary
// serve it after the temporary is gone (under AddressSanitizer a reference to it would be
// reported as a use after its scope).
TEST_F(DirectoryStoreTest, KeepsItsOwnCopyOfTheCallsItIsGiven) {
  DirectoryStore store(FileCalls{faultyOpen, faultyWrite, faultyClose, faultyUnlink, ::rename});
  const std::string text = sampleText(3);
  EXPECT_FALSE(store.store("TEST01.DAT", text).has_value());
  EXPECT_EQ(readFile("TEST01.DAT"), text);
  EXPECT_EQ(gFaults.opens, 1);
  EXPECT_GE(gFaults.writes, 1);
}

TEST_F(DirectoryStoreTest, WritesThroughASymbolicLinkToItsTarget) {
  writeFile("target.txt", "old");
  ASSERT_EQ(::symlink("target.txt", "TEST02.DAT"), 0);
  DirectoryStore store;
  EXPECT_FALSE(store.store("TEST02.DAT", "1.000000  2.000000\n").has_value());
  EXPECT_EQ(readFile("target.txt"), "1.000000  2.000000\n");
  struct stat info {};
  ASSERT_EQ(::lstat("TEST02.DAT", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(DirectoryStoreTest, NewFilesGetThePermissionsTheUmaskLeaves) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  const mode_t saved = ::umask(022);
  DirectoryStore store;
  int k = 0;
  for (const auto& c : cases) {
    ::umask(c.umask);
    const std::string name = "TEST0" + std::to_string(++k) + ".DAT";
    EXPECT_FALSE(store.store(name.c_str(), "x\n").has_value()) << name;
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
  }
  ::umask(saved);
}

TEST_F(DirectoryStoreTest, AFileThatCannotBeCreatedIsReportedAsCreate) {
  ASSERT_EQ(::mkdir("TEST03.DAT", 0755), 0);
  const std::string longName(300, 'T');
  const struct {
    const char* name;
    int error;
  } cases[] = {
      {"TEST03.DAT", EISDIR},
      {"missing/TEST01.DAT", ENOENT},
      {longName.c_str(), ENAMETOOLONG},
  };
  DirectoryStore store;
  for (const auto& c : cases) {
    const std::optional<StoreFailure> failure = store.store(c.name, "1.0  2.0\n");
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_STREQ(failure->action, "create") << c.name;
    EXPECT_EQ(failure->error, c.error) << c.name << ": " << std::strerror(failure->error);
  }
  EXPECT_EQ(files(), std::vector<std::string>{"TEST03.DAT"});
  struct stat info {};
  ASSERT_EQ(::stat("TEST03.DAT", &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode)) << "the directory is left as it was";
}

struct FaultCase {
  const char* what;
  Faults faults;
  const char* action;  // the failure reported; nullptr: the file is stored completely
  int error;
};

// One store over injected calls: a failed write leaves no file under the name, whatever
// was there before, and a failed open leaves what was there; a stored file has every byte.
// Every opened descriptor is closed once.
TEST_F(DirectoryStoreTest, InjectedFaultsLeaveACompleteFileOrNone) {
  const std::string text = sampleText(700);
  auto faults = [](auto set) {
    Faults f;
    set(f);
    return f;
  };
  const FaultCase cases[] = {
      {"open fails", faults([](Faults& f) { f.failOpenAt = 1; }), "create", EMFILE},
      {"first write fails", faults([](Faults& f) { f.failWriteAt = 1; }), "write", ENOSPC},
      {"write fails after short writes", faults([](Faults& f) {
         f.failWriteAt = 3;
         f.maxChunk = 1000;
       }),
       "write", ENOSPC},
      {"write over the size limit", faults([](Faults& f) {
         f.failWriteAt = 2;
         f.writeError = EFBIG;
         f.maxChunk = 4096;
       }),
       "write", EFBIG},
      {"write takes nothing", faults([](Faults& f) {
         f.failWriteAt = 2;
         f.failWriteWithNothing = true;
         f.maxChunk = 999;
       }),
       "write", EIO},
      {"close fails", faults([](Faults& f) { f.failCloseAt = 1; }), "write", EIO},
      {"write and close fail: the write's error is reported", faults([](Faults& f) {
         f.failWriteAt = 1;
         f.failCloseAt = 1;
       }),
       "write", ENOSPC},
      {"one byte per write", faults([](Faults& f) { f.maxChunk = 1; }), nullptr, 0},
      {"odd-sized short writes", faults([](Faults& f) { f.maxChunk = 777; }), nullptr, 0},
      {"every other write interrupted", faults([](Faults& f) { f.interruptOddWrites = true; }),
       nullptr, 0},
      {"interrupted and short writes", faults([](Faults& f) {
         f.interruptOddWrites = true;
         f.maxChunk = 333;
       }),
       nullptr, 0},
  };
  for (const FaultCase& c : cases) {
    writeFile("TEST01.DAT", "an earlier run's frame\n");
    gFaults = c.faults;
    DirectoryStore store(kFaultyCalls);
    const std::optional<StoreFailure> failure = store.store("TEST01.DAT", text);
    EXPECT_TRUE(gFaults.openFiles.empty()) << c.what << ": a descriptor was left open";
    if (c.action == nullptr) {
      EXPECT_FALSE(failure.has_value()) << c.what;
      EXPECT_EQ(readFile("TEST01.DAT"), text) << c.what;
      EXPECT_TRUE(gFaults.unlinked.empty()) << c.what;
    } else {
      ASSERT_TRUE(failure.has_value()) << c.what;
      EXPECT_STREQ(failure->action, c.action) << c.what;
      EXPECT_EQ(failure->error, c.error) << c.what << ": " << std::strerror(failure->error);
      if (c.faults.failOpenAt != 0) {
        // Nothing was opened: the earlier file is left as it was.
        EXPECT_EQ(readFile("TEST01.DAT"), "an earlier run's frame\n") << c.what;
        EXPECT_TRUE(gFaults.unlinked.empty()) << c.what;
      } else {
        EXPECT_EQ(files(), std::vector<std::string>{}) << c.what;
      }
      EXPECT_EQ(gFaults.closes, gFaults.opens - (c.faults.failOpenAt != 0 ? 1 : 0)) << c.what;
    }
  }
}

// The whole program over injected calls, for a run of five frames.
class FaultSweepTest : public DirectoryStoreTest {
 protected:
  static constexpr int kFrames = 5;
  static constexpr const char* kInput = "5\n16\n";

  static std::string frameName(int k) {
    char name[kMaxFileNameLength];
    frameFileName(k, ".DAT", name);
    return name;
  }

  static std::string dialogue() {
    return "  This is TARVOLK Version 1.0 by Emblor \n\n"
           "  number of pictures (for animated gifs)>"
           "  pinnumber    (must be a multiple of 4)>";
  }

  static std::string fileLines(int last) {
    std::string lines;
    for (int k = 1; k <= last; ++k) lines += "  file:  " + frameName(k) + "\n";
    return lines;
  }

  struct Run {
    bool ok;
    std::string out;
    std::string err;
  };

  Run run(const FileCalls& calls) {
    const auto model = std::make_unique<Model>();
    initParameters(*model);
    TempConsole console(kInput);
    DirectoryStore store(calls);
    const bool ok = runProgram(*model, console.console, store);
    return {ok, console.out(), console.err()};
  }

  void clearDirectory() {
    for (const std::string& name : files()) ASSERT_EQ(::unlink(name.c_str()), 0) << name;
  }

  // The frames of a clean run with the plain system calls.
  std::vector<std::string> cleanFrames() {
    const Run clean = run(posixFileCalls());
    EXPECT_TRUE(clean.ok);
    EXPECT_EQ(clean.err, "");
    std::vector<std::string> frames;
    for (int k = 1; k <= kFrames; ++k) {
      const std::optional<std::string> text = readFile(frameName(k));
      EXPECT_TRUE(text.has_value()) << frameName(k);
      frames.push_back(text.value_or(""));
    }
    clearDirectory();
    return frames;
  }
};

enum class Call { open, write, close };

struct SweepCase {
  const char* what;
  Call call;
  int error;
  const char* action;
  std::size_t maxChunk;
  bool interrupt;
  bool writeNothing;
};

// Fails the n-th call of one kind, for n = 1, 2, ... until the run no longer reaches an
// n-th call and completes cleanly.
TEST_F(FaultSweepTest, EveryFailingCallStopsTheRunWithCompleteFramesBeforeIt) {
  const std::vector<std::string> reference = cleanFrames();
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(kFrames));
  std::vector<std::string> allNames;
  for (int k = 1; k <= kFrames; ++k) allNames.push_back(frameName(k));

  const SweepCase cases[] = {
      {"open fails", Call::open, EMFILE, "create", 0, false, false},
      {"open refused", Call::open, EACCES, "create", 0, false, false},
      {"whole writes fail", Call::write, ENOSPC, "write", 0, false, false},
      {"short writes, one fails mid-file", Call::write, ENOSPC, "write", 4096, false, false},
      {"interrupted short writes, one over the size limit", Call::write, EFBIG, "write", 3000, true,
       false},
      {"a write takes nothing", Call::write, EIO, "write", 5000, false, true},
      {"close fails", Call::close, EIO, "write", 0, false, false},
      {"close fails after short writes", Call::close, EDQUOT, "write", 2048, false, false},
  };
  for (const SweepCase& c : cases) {
    int faultedRuns = 0;
    int callsInCleanRun = -1;
    for (int n = 1; n <= 1000; ++n) {
      clearDirectory();
      gFaults = Faults{};
      gFaults.maxChunk = c.maxChunk;
      gFaults.interruptOddWrites = c.interrupt;
      gFaults.failWriteWithNothing = c.writeNothing;
      switch (c.call) {
        case Call::open:
          gFaults.failOpenAt = n;
          gFaults.openError = c.error;
          break;
        case Call::write:
          gFaults.failWriteAt = n;
          gFaults.writeError = c.error;
          break;
        case Call::close:
          gFaults.failCloseAt = n;
          gFaults.closeError = c.error;
          break;
      }
      const Run result = run(kFaultyCalls);
      const std::string context = std::string(c.what) + ", call " + std::to_string(n);
      EXPECT_TRUE(gFaults.openFiles.empty()) << context << ": a descriptor was left open";

      if (!gFaults.faulted) {
        EXPECT_TRUE(result.ok) << context;
        EXPECT_EQ(result.err, "") << context;
        EXPECT_EQ(result.out, dialogue() + fileLines(kFrames)) << context;
        EXPECT_EQ(files(), allNames) << context;
        for (int k = 1; k <= kFrames; ++k) {
          EXPECT_EQ(readFile(frameName(k)), reference[k - 1]) << context << ", " << frameName(k);
        }
        callsInCleanRun = c.call == Call::open    ? gFaults.opens
                          : c.call == Call::write ? gFaults.writes
                                                  : gFaults.closes;
        break;
      }

      ++faultedRuns;
      int failedFrame = 0;
      for (int k = 1; k <= kFrames; ++k) {
        if (gFaults.faultedName == frameName(k)) failedFrame = k;
      }
      ASSERT_NE(failedFrame, 0) << context << ": failed on " << gFaults.faultedName;
      const std::string name = frameName(failedFrame);
      EXPECT_FALSE(result.ok) << context;
      EXPECT_EQ(result.err, "tarvolk: cannot " + std::string(c.action) + " " + name + ": " +
                                std::strerror(c.error) + "\n")
          << context;
      EXPECT_EQ(result.out, dialogue() + fileLines(failedFrame - 1)) << context;
      EXPECT_EQ(files(),
                std::vector<std::string>(allNames.begin(), allNames.begin() + (failedFrame - 1)))
          << context;
      for (int k = 1; k < failedFrame; ++k) {
        EXPECT_EQ(readFile(frameName(k)), reference[k - 1]) << context << ", " << frameName(k);
      }
      if (c.call != Call::open) {
        EXPECT_EQ(gFaults.unlinked, std::vector<std::string>{name}) << context;
      } else {
        EXPECT_TRUE(gFaults.unlinked.empty()) << context;
      }
    }
    // Every call of the kind that a clean run makes was made to fail once.
    EXPECT_GE(callsInCleanRun, kFrames) << c.what << ": the run never completed";
    EXPECT_EQ(faultedRuns, callsInCleanRun) << c.what;
  }
}

struct InterruptCase {
  const char* what;
  int signal;
  bool ignoredAtStart;  // the process was started with the signal ignored
  int raiseAtWrite;     // 0: the signal comes between two frames; -1: at the last write
  bool dies;
};

// Runs the store in a child process that is hit by a signal, and tells how it ended.
// Frame 1 is stored first; the signal comes during frame 2's writes or after it.
int runInterruptedChild(const InterruptCase& c, const std::string& dir, const std::string& text) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(90);
    std::signal(c.signal, c.ignoredAtStart ? SIG_IGN : SIG_DFL);
    installInterruptCleanup();
    DirectoryStore plain;
    if (plain.store("TEST01.DAT", text)) ::_exit(91);
    gFaults = Faults{};
    gFaults.maxChunk = 1000;
    gFaults.raiseAtWrite =
        c.raiseAtWrite >= 0 ? c.raiseAtWrite : static_cast<int>((text.size() + 999) / 1000);
    gFaults.raiseSignal = c.signal;
    DirectoryStore faulty(kFaultyCalls);
    if (faulty.store("TEST02.DAT", text)) ::_exit(92);
    if (c.raiseAtWrite == 0) std::raise(c.signal);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(InterruptCleanup, ASignalRemovesTheFrameBeingWrittenAndNothingElse) {
  const std::string text = sampleText(700);  // written 1000 bytes at a time
  const InterruptCase cases[] = {
      {"SIGINT during a write", SIGINT, false, 3, true},
      {"SIGTERM during a write", SIGTERM, false, 3, true},
      {"SIGHUP during the last write", SIGHUP, false, -1, true},
      {"SIGTERM between frames", SIGTERM, false, 0, true},
      {"SIGINT ignored at the start stays ignored", SIGINT, true, 3, false},
      {"a file-size signal does not end the run", SIGXFSZ, false, 3, false},
  };
  for (const InterruptCase& c : cases) {
    TempDir dir;
    const int status = runInterruptedChild(c, dir.path(), text);
    if (c.dies) {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.what << ": status " << status;
      EXPECT_EQ(WTERMSIG(status), c.signal) << c.what;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << c.what << ": status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    }
    const bool secondComplete = !c.dies || c.raiseAtWrite == 0;
    const std::vector<std::string> expected =
        secondComplete ? std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"}
                       : std::vector<std::string>{"TEST01.DAT"};
    EXPECT_EQ(listDirectory(dir.path()), expected) << c.what;
    for (const std::string& name : listDirectory(dir.path())) {
      EXPECT_EQ(readFile(dir.file(name)), text) << c.what << ", " << name;
    }
  }
}

}  // namespace
}  // namespace tarvolk
