// The directory store: each frame file written whole through an atomic file, and what a
// signal in the middle of one leaves.
#include "output/frame_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/model.hpp"
#include "output/memory_files.hpp"
#include "output/plot_file_sink.hpp"
#include "support/fault_cases.hpp"
#include "support/fault_folder.hpp"
#include "support/file_faults.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::FileFaults;
using test_support::gFileFaults;
using test_support::listDirectory;
using test_support::readFile;
using test_support::sampleText;
using test_support::TempDir;
using test_support::writeFile;

std::string frameName(int k) {
  char name[kMaxFrameNameLength];
  plotFrameName(k, name);
  return name;
}

// True when path is the temporary file of frame k: .TESTnn.DAT.tmp- and eight digits.
bool isTemporaryOf(const std::string& path, int k) {
  std::string start = ".";
  start += frameName(k);
  start += ".tmp-";
  return path.size() == start.size() + 8 && path.rfind(start, 0) == 0;
}

class DirectoryStoreTest : public test_support::FaultFolderTest {};

// begin writes the whole file where the name does not show it, on any thread; commit puts it
// under the name; a pending file dropped before its commit leaves nothing.
TEST_F(DirectoryStoreTest, BeginWritesOutOfSightAndCommitPutsTheFileUnderItsName) {
  writeFile("TEST01.DAT", "earlier\n");
  writeFile("TEST02.DAT", "earlier\n");
  const std::string text = sampleText(300);
  DirectoryStore store;
  std::unique_ptr<FrameStore::Pending> first = store.makePending();
  std::unique_ptr<FrameStore::Pending> second = store.makePending();
  std::optional<StoreFailure> failures[2] = {StoreFailure{"none", 0}, StoreFailure{"none", 0}};
  std::thread worker([&] {
    const CleanupSignalsBlocked blocked;
    failures[0] = store.begin(*first, "TEST01.DAT", text);
    failures[1] = store.begin(*second, "TEST02.DAT", text);
  });
  worker.join();
  ASSERT_FALSE(failures[0].has_value());
  ASSERT_FALSE(failures[1].has_value());
  EXPECT_EQ(files().size(), 4u) << "two frames and their temporary files";
  EXPECT_EQ(readFile("TEST01.DAT"), "earlier\n");
  ASSERT_FALSE(store.commit(*first).has_value());
  EXPECT_EQ(readFile("TEST01.DAT"), text);
  second.reset();
  EXPECT_EQ(readFile("TEST02.DAT"), "earlier\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"}));
}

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

// holds tells whether any entry stands at a name, which a commit there would replace.
TEST_F(DirectoryStoreTest, HoldsWhateverEntryStandsAtTheName) {
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  writeFile("TEST01.DAT", "a frame\n");
  ASSERT_EQ(::symlink("missing.txt", "TEST02.DAT"), 0);
  ASSERT_EQ(::mkfifo("TEST03.DAT", 0644), 0);
  const struct {
    const char* name;
    bool held;
  } cases[] = {
      {"TEST01.DAT", true}, {"TEST02.DAT", true},  {"TEST03.DAT", true},
      {"folder", true},     {"TEST04.DAT", false}, {"folder/TEST01.DAT", false},
  };
  const DirectoryStore store;
  for (const auto& c : cases) EXPECT_EQ(store.holds(c.name), c.held) << c.name;
}

// In memory (the preview server's renders) a name is held once a file was completed under
// it, and a temporary file while it is being written.
TEST_F(DirectoryStoreTest, InMemoryANameIsHeldOnceAFileWasCompletedThere) {
  MemoryFiles memory(1 << 20);
  const MemoryFiles::Scope scope(memory);
  DirectoryStore store(MemoryFiles::calls());
  EXPECT_FALSE(store.holds("TEST01.DAT"));
  AtomicFile file(MemoryFiles::calls());
  ASSERT_FALSE(file.create("TEST01.DAT").has_value());
  EXPECT_TRUE(store.holds(file.temporaryName().c_str()));
  EXPECT_FALSE(store.holds("TEST01.DAT")) << "before the commit";
  ASSERT_FALSE(file.commit().has_value());
  EXPECT_TRUE(store.holds("TEST01.DAT"));
  EXPECT_FALSE(store.holds("TEST02.DAT"));
  EXPECT_EQ(files(), std::vector<std::string>{}) << "something reached the folder";
}

// The store keeps its own copy of the calls it is given, so calls built in a temporary
// serve it after the temporary is gone (under AddressSanitizer a reference to it would be
// reported as a use after its scope).
TEST_F(DirectoryStoreTest, KeepsItsOwnCopyOfTheCallsItIsGiven) {
  const FileCalls& faulty = test_support::faultyFileCalls();
  DirectoryStore store(FileCalls{faulty.open, faulty.write, faulty.close, faulty.unlink,
                                 faulty.rename, faulty.lseek, faulty.pread, faulty.fstat,
                                 faulty.startWriteback, faulty.lstat, faulty.openUnnamed,
                                 faulty.linkUnnamed});
  const std::string text = sampleText(3);
  EXPECT_FALSE(store.store("TEST01.DAT", text).has_value());
  EXPECT_EQ(readFile("TEST01.DAT"), text);
  EXPECT_EQ(gFileFaults.opens, 1);
  EXPECT_GE(gFileFaults.writes, 1);
  EXPECT_EQ(gFileFaults.renames, 1);
}

TEST_F(DirectoryStoreTest, ASymbolicLinkAtTheNameIsReplacedAndItsTargetKept) {
  writeFile("target.txt", "precious\n");
  ASSERT_EQ(::symlink("target.txt", "TEST02.DAT"), 0);
  DirectoryStore store;
  EXPECT_FALSE(store.store("TEST02.DAT", "1.000000  2.000000\n").has_value());
  EXPECT_EQ(readFile("target.txt"), "precious\n");
  struct stat info {};
  ASSERT_EQ(::lstat("TEST02.DAT", &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(readFile("TEST02.DAT"), "1.000000  2.000000\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"TEST02.DAT", "target.txt"}));
}

TEST_F(DirectoryStoreTest, NewFilesGetThePermissionsTheUmaskLeaves) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  const test_support::ScopedUmask mask(022);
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

// One store over injected calls: a failed store leaves the earlier file as it was and
// removes only its own temporary file; a stored file has every byte. Every opened
// descriptor is closed once.
TEST_F(DirectoryStoreTest, InjectedFaultsLeaveTheEarlierFileOrTheCompleteNewOne) {
  const std::string text = test_support::faultCaseText();
  for (const test_support::FaultCase& c : test_support::atomicWriterFaultCases()) {
    writeFile("TEST01.DAT", "an earlier run's frame\n");
    gFileFaults = FileFaults{};
    c.set(gFileFaults);
    DirectoryStore store(test_support::faultyFileCalls());
    const std::optional<StoreFailure> failure = store.store("TEST01.DAT", text);
    const FileFaults& f = gFileFaults;
    EXPECT_TRUE(f.openFiles.empty()) << c.what << ": a descriptor was left open";
    EXPECT_EQ(f.closes, static_cast<int>(f.created.size())) << c.what;
    EXPECT_EQ(files(), std::vector<std::string>{"TEST01.DAT"}) << c.what;
    if (c.action == nullptr) {
      EXPECT_FALSE(failure.has_value()) << c.what;
      EXPECT_EQ(readFile("TEST01.DAT"), text) << c.what;
      EXPECT_TRUE(f.unlinked.empty()) << c.what;
    } else {
      ASSERT_TRUE(failure.has_value()) << c.what;
      EXPECT_STREQ(failure->action, c.action) << c.what;
      EXPECT_EQ(failure->error, c.error) << c.what << ": " << std::strerror(failure->error);
      EXPECT_EQ(readFile("TEST01.DAT"), "an earlier run's frame\n") << c.what;
      EXPECT_EQ(f.unlinked, f.created) << c.what << ": only the temporary file is removed";
      for (const std::string& path : f.unlinked) {
        EXPECT_TRUE(isTemporaryOf(path, 1)) << c.what << ": removed " << path;
      }
    }
  }
}

// The whole program over injected calls, for a walking run of six frames, in a directory

struct InterruptCase {
  const char* what;
  int signal;
  bool ignoredAtStart;  // the process was started with the signal ignored
  int raiseAtWrite;     // 0: the signal comes between two frames; -1: at the last write
  bool dies;
};

// Runs the store in a child process that is hit by a signal, and tells how it ended.
// Frame 1 is stored first; the signal comes during frame 2's writes or after it. An
// earlier TEST02.DAT is there from the start.
int runInterruptedChild(const InterruptCase& c, const std::string& dir, const std::string& text) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(90);
    std::signal(c.signal, c.ignoredAtStart ? SIG_IGN : SIG_DFL);
    installInterruptCleanup();
    writeFile("TEST02.DAT", "earlier\n");
    DirectoryStore plain;
    if (plain.store("TEST01.DAT", text)) ::_exit(91);
    gFileFaults = FileFaults{};
    gFileFaults.maxChunk = 1000;
    gFileFaults.raiseAtWrite =
        c.raiseAtWrite >= 0 ? c.raiseAtWrite : static_cast<int>((text.size() + 999) / 1000);
    gFileFaults.raiseSignal = c.signal;
    DirectoryStore faulty(test_support::faultyFileCalls());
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
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"}))
        << c.what;
    EXPECT_EQ(readFile(dir.file("TEST01.DAT")), text) << c.what;
    EXPECT_EQ(readFile(dir.file("TEST02.DAT")), secondComplete ? text : "earlier\n") << c.what;
  }
}

// A whole run of the walking chip in a child process, as the program makes it: the
// clean-up installed, the frames stored in its working directory through a DirectoryStore,

}  // namespace
}  // namespace tarvolk
