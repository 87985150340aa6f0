#include "output/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_cases.hpp"
#include "support/fault_folder.hpp"
#include "support/file_faults.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::FileCall;
using test_support::FileFaults;
using test_support::gFileFaults;
using test_support::listDirectory;
using test_support::readFile;
using test_support::sampleText;
using test_support::TempDir;
using test_support::writeFile;

// The directory entry at path as lstat sees it; nothing when there is none.
std::optional<struct stat> entryAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// True when temporary is DIR/.BASE.tmp-XXXXXXXX (eight hexadecimal digits) for the given
// directory part and base.
bool isTemporaryName(const std::string& temporary, const std::string& dir,
                     const std::string& base) {
  const std::string start = dir + "." + base + ".tmp-";
  if (temporary.size() != start.size() + 8 || temporary.rfind(start, 0) != 0) return false;
  return std::all_of(temporary.begin() + static_cast<std::ptrdiff_t>(start.size()), temporary.end(),
                     [](char c) { return std::isxdigit(c) != 0; });
}

class AtomicFileTest : public test_support::FaultFolderTest {};

// The plain calls without unnamed files: every file is a named temporary file first.
FileCalls namedFileCalls() {
  FileCalls calls = posixFileCalls();
  calls.openUnnamed = nullptr;
  calls.linkUnnamed = nullptr;
  return calls;
}

// What the descriptors of this process that lead into folder (a real path) stand for, as
// /proc/self/fd names them: "FOLDER/NAME", or "FOLDER/NAME (deleted)" for a removed file.
std::vector<std::string> descriptorsInto(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& fd : listDirectory("/proc/self/fd")) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<std::size_t>(n));
    if (path.rfind(folder + "/", 0) == 0) found.push_back(path);
  }
  return found;
}

TEST_F(AtomicFileTest, TheNameKeepsItsEarlierContentUntilTheCommitThenHoldsAllTheNewOne) {
  writeFile("anim.gif", "an earlier animation\n");
  const std::string parts[] = {sampleText(300), "", sampleText(5), std::string(70000, 'z')};
  AtomicFile file;
  ASSERT_FALSE(file.create("anim.gif").has_value());
  ASSERT_TRUE(file.isOpen());
  const std::string temporary = file.temporaryName();
  EXPECT_TRUE(isTemporaryName(temporary, "", "anim.gif")) << temporary;
  EXPECT_EQ(files(), (std::vector<std::string>{temporary, "anim.gif"}));
  std::string whole;
  for (const std::string& part : parts) {
    ASSERT_FALSE(file.write(part).has_value()) << part.size() << " bytes";
    whole += part;
    EXPECT_EQ(readFile("anim.gif"), "an earlier animation\n") << "after " << whole.size();
    EXPECT_EQ(readFile(temporary), whole) << "after " << whole.size();
  }
  ASSERT_FALSE(file.commit().has_value());
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.temporaryName(), "");
  EXPECT_EQ(readFile("anim.gif"), whole);
  EXPECT_EQ(files(), std::vector<std::string>{"anim.gif"});

  // The same object writes the next file.
  ASSERT_FALSE(file.create("TEST01.DAT").has_value());
  ASSERT_FALSE(file.write("1.000000  2.000000\n").has_value());
  ASSERT_FALSE(file.commit().has_value());
  EXPECT_EQ(readFile("TEST01.DAT"), "1.000000  2.000000\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.DAT", "anim.gif"}));
}

TEST_F(AtomicFileTest, TemporaryNamesLieBesideTheNameAndFitOneDirectoryEntry) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  // 255 characters for a whole entry: the dot, the base, ".tmp-" and eight digits leave
  // 241 for the base.
  constexpr std::size_t kBaseRoom = 255 - 1 - 5 - 8;
  const std::string longBase(250, 'L');
  const std::string fittingBase(kBaseRoom, 'F');
  const struct {
    std::string name;
    std::string dir;   // the folder part of the temporary name
    std::string base;  // the base it carries
  } cases[] = {
      {"TEST01.DAT", "", "TEST01.DAT"},
      {"sub/frame.svg", "sub/", "frame.svg"},
      {"./sub/frame.png", "./sub/", "frame.png"},
      {fittingBase, "", fittingBase},
      {longBase, "", longBase.substr(0, kBaseRoom)},
      {"sub/" + longBase, "sub/", longBase.substr(0, kBaseRoom)},
  };
  for (const auto& c : cases) {
    const std::string context = c.name.substr(0, 40);
    AtomicFile file(namedFileCalls());
    ASSERT_FALSE(file.create(c.name.c_str()).has_value()) << context;
    EXPECT_TRUE(isTemporaryName(file.temporaryName(), c.dir, c.base))
        << context << ": " << file.temporaryName();
    ASSERT_FALSE(file.write(context).has_value()) << context;
    ASSERT_FALSE(file.commit().has_value()) << context;
    EXPECT_EQ(readFile(c.name), context) << context;
  }
  EXPECT_EQ(files(), (std::vector<std::string>{fittingBase, longBase, "TEST01.DAT", "sub"}));
  EXPECT_EQ(listDirectory(dir.file("sub")),
            (std::vector<std::string>{longBase, "frame.png", "frame.svg"}));
}

// What can stand at a file's name before it is written.
enum class StandIn { nothing, file, readOnlyFile, symlink, danglingSymlink, hardLink, fifo };

struct StandInCase {
  const char* what;
  StandIn standIn;
};

const StandInCase kStandIns[] = {
    {"nothing", StandIn::nothing},
    {"a file", StandIn::file},
    {"a read-only file", StandIn::readOnlyFile},
    {"a symbolic link to a file", StandIn::symlink},
    {"a dangling symbolic link", StandIn::danglingSymlink},
    {"a hard link", StandIn::hardLink},
    {"a FIFO", StandIn::fifo},
};

constexpr const char* kName = "TEST01.DAT";
constexpr const char* kPrecious = "precious\n";

// Puts the stand-in at kName, with kPrecious in "precious.txt" where there is a file
// behind it. Returns a descriptor holding a FIFO open for reading and writing (so that a
// store that opened it would neither block nor lose what it wrote), or -1.
int placeStandIn(StandIn standIn) {
  switch (standIn) {
    case StandIn::nothing:
      return -1;
    case StandIn::file:
      writeFile(kName, kPrecious);
      return -1;
    case StandIn::readOnlyFile:
      writeFile(kName, kPrecious);
      EXPECT_EQ(::chmod(kName, 0444), 0);
      return -1;
    case StandIn::symlink:
      writeFile("precious.txt", kPrecious);
      EXPECT_EQ(::symlink("precious.txt", kName), 0);
      return -1;
    case StandIn::danglingSymlink:
      EXPECT_EQ(::symlink("missing.txt", kName), 0);
      return -1;
    case StandIn::hardLink:
      writeFile("precious.txt", kPrecious);
      EXPECT_EQ(::link("precious.txt", kName), 0);
      return -1;
    case StandIn::fifo:
      EXPECT_EQ(::mkfifo(kName, 0644), 0);
      return ::open(kName, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  return -1;
}

// Whatever was behind the stand-in still holds what it held, and nothing reached a FIFO.
void expectBehindUntouched(StandIn standIn, int fifo, const std::string& context) {
  switch (standIn) {
    case StandIn::symlink:
    case StandIn::hardLink:
      EXPECT_EQ(readFile("precious.txt"), kPrecious) << context;
      break;
    case StandIn::danglingSymlink:
      EXPECT_FALSE(entryAt("missing.txt").has_value()) << context << ": the target was made";
      break;
    case StandIn::fifo: {
      char byte = 0;
      EXPECT_EQ(::read(fifo, &byte, 1), -1) << context << ": bytes went into the FIFO";
      break;
    }
    default:
      break;
  }
}

TEST_F(AtomicFileTest, WhatStoodAtTheNameIsReplacedNeverWrittenThroughOrOpened) {
  const std::string text = sampleText(40);
  const test_support::ScopedUmask mask(022);
  for (const StandInCase& c : kStandIns) {
    for (const std::string& name : files()) ASSERT_EQ(::unlink(name.c_str()), 0) << name;
    const int fifo = placeStandIn(c.standIn);
    AtomicFile file;
    ASSERT_FALSE(file.create(kName).has_value()) << c.what;
    ASSERT_FALSE(file.write(text).has_value()) << c.what;
    ASSERT_FALSE(file.commit().has_value()) << c.what;

    const std::optional<struct stat> entry = entryAt(kName);
    ASSERT_TRUE(entry.has_value()) << c.what;
    EXPECT_TRUE(S_ISREG(entry->st_mode)) << c.what << ": mode " << std::oct << entry->st_mode;
    EXPECT_EQ(entry->st_nlink, 1u) << c.what;
    EXPECT_EQ(entry->st_mode & 07777, 0644u) << c.what << ": the umask decides the mode";
    EXPECT_EQ(readFile(kName), text) << c.what;
    expectBehindUntouched(c.standIn, fifo, c.what);
    if (fifo >= 0) ::close(fifo);
  }
}

// On a thread whose files another commits, the file a commit replaced is held by one
// descriptor, without a name, until the atomic file is next used (create, discard, its end),
// so that its removal happens there; a name that held nothing leaves no descriptor. However
// many files replace one another, no more than one such descriptor stays, and none after the
// end. Elsewhere the rename removes the old file at once.
TEST_F(AtomicFileTest, TheReplacedFileIsHeldUntilTheNextUseAndNoDescriptorIsLeft) {
  char* real = ::realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string folder(real);
  std::free(real);
  const std::string removed = folder + "/" + kName + " (deleted)";
  writeFile(kName, "the earlier frame\n");
  EXPECT_FALSE(areFilesCommittedElsewhere());
  {
    AtomicFile file;
    ASSERT_FALSE(file.create(kName).has_value());
    ASSERT_FALSE(file.write("committed here\n").has_value());
    ASSERT_FALSE(file.commit().has_value());
    EXPECT_EQ(descriptorsInto(folder), std::vector<std::string>{}) << "unmarked thread";
    EXPECT_EQ(readFile(kName), "committed here\n");
  }
  const FilesCommittedElsewhere marked;
  EXPECT_TRUE(areFilesCommittedElsewhere());
  {
    AtomicFile file;
    for (int round = 1; round <= 40; ++round) {
      ASSERT_FALSE(file.create(kName).has_value()) << round;
      ASSERT_FALSE(file.write(sampleText(round)).has_value()) << round;
      ASSERT_FALSE(file.commit().has_value()) << round;
      EXPECT_EQ(readFile(kName), sampleText(round)) << round;
      EXPECT_EQ(descriptorsInto(folder), std::vector<std::string>{removed}) << round;
    }
    file.discard();
    EXPECT_EQ(descriptorsInto(folder), std::vector<std::string>{}) << "after discard";
    ASSERT_FALSE(file.create("TEST02.DAT").has_value());
    ASSERT_FALSE(file.write("a new name\n").has_value());
    ASSERT_FALSE(file.commit().has_value());
    EXPECT_EQ(descriptorsInto(folder), std::vector<std::string>{}) << "a name that held nothing";
    ASSERT_FALSE(file.create(kName).has_value());
    ASSERT_FALSE(file.commit().has_value());
    EXPECT_EQ(descriptorsInto(folder), std::vector<std::string>{removed}) << "replaced again";
  }
  EXPECT_EQ(descriptorsInto(folder), std::vector<std::string>{}) << "after the file's end";
  EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"}));
  EXPECT_EQ(readFile(kName), "");
}

// The writeback starts the seam records: the descriptors of the temporary files they were
// given, and the name each belonged to (from the open that made it). One thread writes at a
// time in these tests.
struct WritebackRecord {
  std::vector<std::string> names;
  std::map<int, std::string> opened;  // descriptor -> the name of the file it writes
};
WritebackRecord gWriteback;

int recordingOpen(const char* path, int flags, mode_t mode) {
  const int fd = posixFileCalls().open(path, flags, mode);
  if (fd >= 0) gWriteback.opened[fd] = path;
  return fd;
}
int recordingWriteback(int fd) {
  gWriteback.names.push_back(gWriteback.opened[fd]);
  return posixFileCalls().startWriteback(fd);
}
FileCalls writebackRecordingCalls() {
  FileCalls calls = posixFileCalls();
  calls.open = recordingOpen;
  calls.startWriteback = recordingWriteback;
  return calls;
}

// Writes and commits name with an AtomicFile over the recording calls; true when the
// writing of the new file was started (startWriteback) for it.
bool writebackStartedFor(const char* name) {
  gWriteback = WritebackRecord{};
  AtomicFile file(writebackRecordingCalls());
  EXPECT_FALSE(file.create(name).has_value()) << name;
  EXPECT_FALSE(file.write("1.000000  2.000000\n").has_value()) << name;
  EXPECT_FALSE(file.commit().has_value()) << name;
  EXPECT_EQ(readFile(name), "1.000000  2.000000\n") << name;
  for (const std::string& started : gWriteback.names) {
    EXPECT_TRUE(isTemporaryName(started, "", name)) << name << ": started for " << started;
  }
  return !gWriteback.names.empty();
}

// On a thread whose files another commits, the new file's writing is started where it
// replaces an entry that stood at its name, and left to the file system where the name
// held nothing; on another thread never. Each case on a thread of its own, which starts
// looking at every create.
TEST_F(AtomicFileTest, TheWritebackStartsForAReplacedFileOnlyAndOnlyOnAMarkedThread) {
  const struct {
    const char* what;
    StandIn standIn;
    bool marked;
    bool started;
  } cases[] = {
      {"a new file, marked thread", StandIn::nothing, true, false},
      {"over a file, marked thread", StandIn::file, true, true},
      {"over a read-only file, marked thread", StandIn::readOnlyFile, true, true},
      {"over a symbolic link, marked thread", StandIn::symlink, true, true},
      {"over a dangling symbolic link, marked thread", StandIn::danglingSymlink, true, true},
      {"over a FIFO, marked thread", StandIn::fifo, true, true},
      {"a new file, unmarked thread", StandIn::nothing, false, false},
      {"over a file, unmarked thread", StandIn::file, false, false},
  };
  for (const auto& c : cases) {
    clearDirectory();
    const int fifo = placeStandIn(c.standIn);
    bool started = !c.started;
    std::thread([&] {
      std::optional<FilesCommittedElsewhere> marked;
      if (c.marked) marked.emplace();
      started = writebackStartedFor(kName);
    }).join();
    EXPECT_EQ(started, c.started) << c.what;
    expectBehindUntouched(c.standIn, fifo, c.what);
    if (fifo >= 0) ::close(fifo);
  }
}

// A marked thread that looked twice in a row and found nothing looks again only after
// skipping creates, 1, 2, 4, ... up to kMostCreatesUnlooked (64) of them, and at every
// create again once a look found something. Its looks among creates 1, 2, 3, ... are then
// (each the one before + skipped + 1): 1, 2, 4 (+1), 7 (+2), 12 (+4), 21 (+8), 38 (+16),
// 71 (+32), 136 (+64), 201 (+64). After `fresh` new files, every file replaces one: the
// first whose writeback starts is the first look after `fresh`, and from there every one.
TEST_F(AtomicFileTest, AfterNewFilesAMarkedThreadLooksLessOftenUntilItFindsAFileAgain) {
  const struct {
    int fresh;          // the new files a thread makes first
    int firstReplaced;  // the first create after them whose writeback starts
  } cases[] = {
      {0, 1},   {1, 2},   {2, 4},   {3, 4},    {4, 7},     {6, 7},     {7, 12},
      {20, 21}, {37, 38}, {70, 71}, {71, 136}, {135, 136}, {136, 201},
  };
  constexpr int kReplacedAfterwards = 3;  // creates after the first replaced one, each looked
  for (const auto& c : cases) {
    const std::string context = std::to_string(c.fresh) + " new files first";
    clearDirectory();
    writeFile(kName, "an earlier frame\n");
    std::vector<int> started;
    std::thread([&] {
      const FilesCommittedElsewhere marked;
      for (int i = 1; i <= c.fresh; ++i) {
        const std::string name = "NEW" + std::to_string(i) + ".DAT";
        if (writebackStartedFor(name.c_str())) started.push_back(i);
      }
      for (int i = c.fresh + 1; i <= c.firstReplaced + kReplacedAfterwards; ++i) {
        if (writebackStartedFor(kName)) started.push_back(i);
      }
    }).join();
    std::vector<int> expected;
    for (int i = c.firstReplaced; i <= c.firstReplaced + kReplacedAfterwards; ++i) {
      expected.push_back(i);
    }
    EXPECT_EQ(started, expected) << context;
  }
}

// A failing file leaves the stand-in as it was: the same kind of entry, and behind it the
// same content.
TEST_F(AtomicFileTest, AFailedFileLeavesWhatStoodAtTheNameAsItWas) {
  const struct {
    const char* what;
    FileCall call;
    int at;
    int error;
  } failures[] = {
      {"open fails", FileCall::open, 1, EMFILE},
      {"a write fails", FileCall::write, 2, ENOSPC},
      {"close fails", FileCall::close, 1, EIO},
      {"rename fails", FileCall::rename, 1, EXDEV},
  };
  const std::string text = sampleText(700);  // written 4,096 bytes at a time
  for (const auto& failure : failures) {
    for (const StandInCase& c : kStandIns) {
      const std::string context = std::string(failure.what) + ", " + c.what;
      for (const std::string& name : files()) ASSERT_EQ(::unlink(name.c_str()), 0) << name;
      const int fifo = placeStandIn(c.standIn);
      const std::optional<struct stat> before = entryAt(kName);
      gFileFaults = FileFaults{};
      gFileFaults.maxChunk = 4096;
      gFileFaults.failAt(failure.call, failure.at, failure.error);
      AtomicFile file(test_support::faultyFileCalls());
      std::optional<StoreFailure> result = file.create(kName);
      if (!result) result = file.write(text);
      if (!result) result = file.commit();
      EXPECT_TRUE(result.has_value()) << context;
      EXPECT_FALSE(file.isOpen()) << context;

      const std::optional<struct stat> after = entryAt(kName);
      EXPECT_EQ(after.has_value(), before.has_value()) << context;
      if (before && after) {
        EXPECT_EQ(after->st_ino, before->st_ino) << context << ": the entry was replaced";
        EXPECT_EQ(after->st_mode, before->st_mode) << context;
        EXPECT_EQ(after->st_size, before->st_size) << context;
      }
      if (c.standIn == StandIn::file || c.standIn == StandIn::readOnlyFile) {
        EXPECT_EQ(readFile(kName), kPrecious) << context;
      }
      expectBehindUntouched(c.standIn, fifo, context);
      for (const std::string& name : files()) {
        EXPECT_TRUE(name == kName || name == "precious.txt") << context << ": left " << name;
      }
      if (fifo >= 0) ::close(fifo);
    }
  }
}

// Every failure is reported with its action and error, leaves the earlier file under the
// name, closes every descriptor once, and removes the temporary file and nothing else.
TEST_F(AtomicFileTest, InjectedFaultsAreReportedAndLeaveNoTemporaryFile) {
  const std::string text = test_support::faultCaseText();
  for (const test_support::FaultCase& c : test_support::atomicWriterFaultCases()) {
    writeFile(kName, "an earlier run's frame\n");
    gFileFaults = FileFaults{};
    c.set(gFileFaults);
    std::optional<StoreFailure> failure;
    {
      AtomicFile file(test_support::faultyFileCalls());
      failure = file.create(kName);
      if (!failure) failure = file.write(text);
      if (!failure) failure = file.commit();
      EXPECT_FALSE(file.isOpen()) << c.what;
    }
    const FileFaults& f = gFileFaults;
    EXPECT_TRUE(f.openFiles.empty()) << c.what << ": a descriptor was left open";
    EXPECT_EQ(f.closes, static_cast<int>(f.created.size())) << c.what;
    EXPECT_LE(f.created.size(), 1u) << c.what;
    EXPECT_EQ(files(), std::vector<std::string>{kName}) << c.what << ": a file was left";
    for (const std::string& path : f.tried) {
      EXPECT_TRUE(isTemporaryName(path, "", kName)) << c.what << ": opened " << path;
    }
    const std::set<std::string> distinct(f.tried.begin(), f.tried.end());
    EXPECT_EQ(distinct.size(), f.tried.size()) << c.what << ": a temporary name was retried";
    // Taken names are tried past, and giving up on them takes a bounded number of tries.
    if (f.existingOpens > 0) {
      EXPECT_GT(f.opens, 1) << c.what;
    }
    if (c.action == nullptr) {
      EXPECT_EQ(f.opens, f.existingOpens + 1) << c.what << ": the first free name is not used";
      EXPECT_FALSE(failure.has_value()) << c.what << ": " << failure->action;
      EXPECT_EQ(readFile(kName), text) << c.what;
      EXPECT_TRUE(f.unlinked.empty()) << c.what;
      ASSERT_EQ(f.created.size(), 1u) << c.what;
      EXPECT_EQ(f.renamed,
                (std::vector<std::pair<std::string, std::string>>{{f.created[0], kName}}))
          << c.what;
    } else {
      ASSERT_TRUE(failure.has_value()) << c.what;
      EXPECT_STREQ(failure->action, c.action) << c.what;
      EXPECT_EQ(failure->error, c.error) << c.what << ": " << std::strerror(failure->error);
      EXPECT_EQ(readFile(kName), "an earlier run's frame\n") << c.what;
      EXPECT_EQ(f.unlinked, f.created) << c.what << ": only the temporary file is removed";
      EXPECT_TRUE(f.renamed.empty()) << c.what;
    }
  }
}

TEST_F(AtomicFileTest, ADirectoryAtTheNameFailsTheCommitAndStaysAsItWas) {
  ASSERT_EQ(::mkdir(kName, 0755), 0);
  AtomicFile file;
  ASSERT_FALSE(file.create(kName).has_value());
  ASSERT_FALSE(file.write("1.0  2.0\n").has_value());
  const std::optional<StoreFailure> failure = file.commit();
  ASSERT_TRUE(failure.has_value());
  EXPECT_STREQ(failure->action, "create");
  EXPECT_EQ(failure->error, EISDIR) << std::strerror(failure->error);
  EXPECT_EQ(files(), std::vector<std::string>{kName});
  EXPECT_EQ(listDirectory(dir.file(kName)), std::vector<std::string>{});
}

TEST_F(AtomicFileTest, AFileInAMissingFolderCannotBeCreated) {
  const struct {
    const char* name;
    int error;
  } cases[] = {{"missing/TEST01.DAT", ENOENT}, {"notes.txt/TEST01.DAT", ENOTDIR}};
  writeFile("notes.txt", "kept\n");
  for (const auto& c : cases) {
    AtomicFile file;
    const std::optional<StoreFailure> failure = file.create(c.name);
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_STREQ(failure->action, "create") << c.name;
    EXPECT_EQ(failure->error, c.error) << c.name << ": " << std::strerror(failure->error);
    EXPECT_FALSE(file.isOpen()) << c.name;
    EXPECT_EQ(file.temporaryName(), "") << c.name;
  }
  EXPECT_EQ(files(), std::vector<std::string>{"notes.txt"});
}

TEST_F(AtomicFileTest, DiscardingOrDroppingAnUncommittedFileRemovesOnlyItsTemporaryFile) {
  writeFile(kName, "earlier\n");
  gFileFaults = FileFaults{};
  std::vector<std::string> temporaries;
  {
    AtomicFile file(test_support::faultyFileCalls());
    file.discard();  // nothing open: nothing happens
    ASSERT_FALSE(file.create(kName).has_value());
    ASSERT_FALSE(file.write(sampleText(100)).has_value());
    temporaries.push_back(file.temporaryName());
    file.discard();
    EXPECT_FALSE(file.isOpen());
    file.discard();
    ASSERT_FALSE(file.create(kName).has_value());
    ASSERT_FALSE(file.write(sampleText(100)).has_value());
    temporaries.push_back(file.temporaryName());
  }  // dropped while open
  EXPECT_EQ(readFile(kName), "earlier\n");
  EXPECT_EQ(files(), std::vector<std::string>{kName});
  EXPECT_EQ(gFileFaults.unlinked, temporaries);
  EXPECT_EQ(gFileFaults.created, temporaries);
  EXPECT_TRUE(gFileFaults.openFiles.empty());
}

TEST_F(AtomicFileTest, UpToTheLimitFilesMayBeOpenTogether) {
  const struct {
    const char* what;
    FileCalls calls;
    std::size_t seenWhileOpen;  // the entries in the folder while the files are open
  } cases[] = {
      {"unnamed files", posixFileCalls(), 0},
      {"named temporary files", namedFileCalls(), kMaxOpenAtomicFiles},
  };
  for (const auto& c : cases) {
    clearDirectory();
    std::vector<std::unique_ptr<AtomicFile>> open;
    for (int i = 0; i < kMaxOpenAtomicFiles; ++i) {
      open.push_back(std::make_unique<AtomicFile>(c.calls));
      const std::string name = "file" + std::to_string(i);
      ASSERT_FALSE(open.back()->create(name.c_str()).has_value()) << c.what << ", " << name;
      ASSERT_FALSE(open.back()->write(name + " content\n").has_value()) << c.what << ", " << name;
    }
    {
      AtomicFile oneTooMany(c.calls);
      const std::optional<StoreFailure> failure = oneTooMany.create("extra");
      ASSERT_TRUE(failure.has_value()) << c.what;
      EXPECT_STREQ(failure->action, "create") << c.what;
      EXPECT_EQ(failure->error, EMFILE) << c.what;
      EXPECT_FALSE(oneTooMany.isOpen()) << c.what;
    }
    EXPECT_EQ(files().size(), c.seenWhileOpen) << c.what << ": extra left";
    // Committed in the reverse order; a committed file makes room for another.
    for (int i = kMaxOpenAtomicFiles - 1; i >= 0; --i) {
      ASSERT_FALSE(open[static_cast<std::size_t>(i)]->commit().has_value()) << c.what << ", " << i;
    }
    AtomicFile another(c.calls);
    ASSERT_FALSE(another.create("extra").has_value()) << c.what;
    ASSERT_FALSE(another.write("extra content\n").has_value()) << c.what;
    ASSERT_FALSE(another.commit().has_value()) << c.what;
    for (int i = 0; i < kMaxOpenAtomicFiles; ++i) {
      const std::string name = "file" + std::to_string(i);
      EXPECT_EQ(readFile(name), name + " content\n") << c.what << ", " << name;
    }
    EXPECT_EQ(readFile("extra"), "extra content\n") << c.what;
    EXPECT_EQ(files().size(), static_cast<std::size_t>(kMaxOpenAtomicFiles + 1)) << c.what;
  }
}

TEST_F(AtomicFileTest, TheNewFileGetsThePermissionsTheUmaskLeavesWhateverTheOldOneHad) {
  const struct {
    mode_t umask;
    mode_t earlier;
    mode_t mode;
  } cases[] = {{022, 0600, 0644}, {027, 0666, 0640}, {077, 0644, 0600}, {0, 0400, 0666}};
  const test_support::ScopedUmask mask(022);
  for (const auto& c : cases) {
    writeFile(kName, "earlier\n");
    ASSERT_EQ(::chmod(kName, c.earlier), 0);
    ::umask(c.umask);
    AtomicFile file;
    ASSERT_FALSE(file.create(kName).has_value());
    ASSERT_FALSE(file.write("x\n").has_value());
    ASSERT_FALSE(file.commit().has_value());
    const std::optional<struct stat> entry = entryAt(kName);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
  }
}

TEST_F(AtomicFileTest, ANewFileGetsThePermissionsTheUmaskLeaves) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  const test_support::ScopedUmask mask(022);
  int made = 0;
  for (const FileCalls& calls : {posixFileCalls(), namedFileCalls()}) {
    for (const auto& c : cases) {
      const std::string name = "NEW" + std::to_string(++made) + ".DAT";
      ::umask(c.umask);
      AtomicFile file(calls);
      ASSERT_FALSE(file.create(name.c_str()).has_value()) << name;
      ASSERT_FALSE(file.write("x\n").has_value()) << name;
      ASSERT_FALSE(file.commit().has_value()) << name;
      const std::optional<struct stat> entry = entryAt(name);
      ASSERT_TRUE(entry.has_value()) << name;
      EXPECT_EQ(entry->st_mode & 07777, c.mode) << name << ", umask " << std::oct << c.umask;
    }
  }
}

// A new file (nothing at its name) is written without a name and linked at the name by the
// commit: no entry of it appears in its folder before, on an unmarked thread or a marked
// one. Its descriptor reads back what was written (as ByteOutput goes back into a file).
TEST_F(AtomicFileTest, ANewFileHasNoEntryInItsFolderUntilTheCommitLinksIt) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  const std::string text = sampleText(400);
  const struct {
    const char* name;
    bool marked;
    const char* folder;
  } cases[] = {
      {"TEST01.DAT", false, "."},
      {"TEST02.DAT", true, "."},
      {"sub/TEST01.DAT", false, "sub"},
      {"./sub/TEST02.DAT", true, "sub"},
  };
  for (const auto& c : cases) {
    std::thread([&] {
      std::optional<FilesCommittedElsewhere> marked;
      if (c.marked) marked.emplace();
      const std::vector<std::string> before = listDirectory(c.folder);
      AtomicFile file;
      ASSERT_FALSE(file.create(c.name).has_value()) << c.name;
      EXPECT_EQ(file.temporaryName(), "") << c.name;
      EXPECT_EQ(listDirectory(c.folder), before) << c.name << ": after the create";
      ASSERT_FALSE(file.write(text).has_value()) << c.name;
      std::string back(text.size(), '\0');
      EXPECT_EQ(::pread(file.descriptor(), back.data(), back.size(), 0),
                static_cast<ssize_t>(text.size()))
          << c.name << ": " << std::strerror(errno);
      EXPECT_EQ(back, text) << c.name;
      ASSERT_FALSE(file.close().has_value()) << c.name;
      EXPECT_EQ(file.descriptor(), -1) << c.name;
      EXPECT_TRUE(file.isOpen()) << c.name << ": closed, not committed";
      EXPECT_EQ(listDirectory(c.folder), before) << c.name << ": after the close";
      ASSERT_FALSE(file.commit().has_value()) << c.name;
      EXPECT_FALSE(file.isOpen()) << c.name;
      EXPECT_EQ(readFile(c.name), text) << c.name;
    }).join();
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT", "sub"}));
  EXPECT_EQ(listDirectory("sub"), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"}));
  EXPECT_EQ(descriptorsInto(dir.path()), std::vector<std::string>{}) << "a descriptor is left";
}

// Something that appears at a new file's name between its create and its commit is
// replaced as a file found there would be, or, in a run that keeps every file, kept, the
// commit failing with "create" and EEXIST. No temporary file is left either way.
TEST_F(AtomicFileTest, ANameTakenAfterTheCreateIsReplacedOrKeptAsTheRunAllows) {
  const struct {
    const char* name;
    bool replacing;
    bool directory;      // a directory appears, or a file
    const char* action;  // of the commit's failure; nullptr: committed
    int error;
  } cases[] = {
      {"TEST01.DAT", true, false, nullptr, 0},
      {"TEST02.DAT", false, false, "create", EEXIST},
      {"TEST03.DAT", true, true, "create", EISDIR},
      {"TEST04.DAT", false, true, "create", EEXIST},
  };
  const std::string text = sampleText(50);
  std::vector<std::string> names;
  for (const auto& c : cases) {
    AtomicFile file(c.replacing ? posixFileCalls() : withoutReplacing(posixFileCalls()));
    ASSERT_FALSE(file.create(c.name).has_value()) << c.name;
    ASSERT_FALSE(file.write(text).has_value()) << c.name;
    ASSERT_FALSE(file.close().has_value()) << c.name;
    if (c.directory) {
      ASSERT_EQ(::mkdir(c.name, 0755), 0) << c.name;
    } else {
      writeFile(c.name, "another program's file\n");
    }
    const std::optional<StoreFailure> failure = file.commit();
    EXPECT_FALSE(file.isOpen()) << c.name;
    if (c.action == nullptr) {
      EXPECT_FALSE(failure.has_value()) << c.name << ": " << failure->action;
      EXPECT_EQ(readFile(c.name), text) << c.name;
    } else {
      ASSERT_TRUE(failure.has_value()) << c.name;
      EXPECT_STREQ(failure->action, c.action) << c.name;
      EXPECT_EQ(failure->error, c.error) << c.name << ": " << std::strerror(failure->error);
      const std::optional<struct stat> entry = entryAt(c.name);
      ASSERT_TRUE(entry.has_value()) << c.name;
      EXPECT_EQ(S_ISDIR(entry->st_mode), c.directory) << c.name;
      if (!c.directory) {
        EXPECT_EQ(readFile(c.name), "another program's file\n") << c.name;
      }
    }
    names.push_back(c.name);
    EXPECT_EQ(files(), names) << c.name << ": a temporary file is left";
  }
  EXPECT_EQ(descriptorsInto(dir.path()), std::vector<std::string>{}) << "a descriptor is left";
}

// How often the refusing openUnnamed below was called.
int gUnnamedRefusals = 0;

template <int Error>
int refusingOpenUnnamed(const char*, int, mode_t) {
  ++gUnnamedRefusals;
  errno = Error;
  return -1;
}

// Where the folder's file system makes no unnamed files (an O_TMPFILE open fails with
// EOPNOTSUPP, EISDIR or EINVAL) the file is a named temporary file, and so are the next
// ones of the same calls without asking again; another failure is asked again each time.
// The plain calls still make unnamed files.
TEST_F(AtomicFileTest, WhereUnnamedFilesAreRefusedFilesAreNamedTemporaryFiles) {
  const struct {
    const char* what;
    int (*openUnnamed)(const char*, int, mode_t);
    int askedAfterTwo;
  } cases[] = {
      {"EOPNOTSUPP", refusingOpenUnnamed<EOPNOTSUPP>, 1},
      {"EISDIR", refusingOpenUnnamed<EISDIR>, 1},
      {"EINVAL", refusingOpenUnnamed<EINVAL>, 1},
      {"ENOSPC", refusingOpenUnnamed<ENOSPC>, 2},
  };
  for (const auto& c : cases) {
    clearDirectory();
    gUnnamedRefusals = 0;
    FileCalls calls = posixFileCalls();
    calls.openUnnamed = c.openUnnamed;
    for (const char* name : {"TEST01.DAT", "TEST02.DAT"}) {
      AtomicFile file(calls);
      ASSERT_FALSE(file.create(name).has_value()) << c.what << ", " << name;
      const std::string temporary = file.temporaryName();
      EXPECT_TRUE(isTemporaryName(temporary, "", name)) << c.what << ": " << temporary;
      EXPECT_TRUE(entryAt(temporary).has_value()) << c.what << ", " << name;
      ASSERT_FALSE(file.write(name).has_value()) << c.what << ", " << name;
      ASSERT_FALSE(file.commit().has_value()) << c.what << ", " << name;
      EXPECT_EQ(readFile(name), name) << c.what;
    }
    EXPECT_EQ(gUnnamedRefusals, c.askedAfterTwo) << c.what;
    EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"})) << c.what;

    AtomicFile plain;
    ASSERT_FALSE(plain.create("TEST03.DAT").has_value()) << c.what;
    EXPECT_EQ(plain.temporaryName(), "") << c.what << ": the plain calls were refused too";
    EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"})) << c.what;
    plain.discard();
  }
}

// A failed create of a new file (its folder missing) leaves the next new files unnamed.
TEST_F(AtomicFileTest, AMissingFolderLeavesTheNextNewFilesUnnamed) {
  AtomicFile file;
  const std::optional<StoreFailure> failure = file.create("missing/TEST01.DAT");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->error, ENOENT) << std::strerror(failure->error);
  EXPECT_TRUE(failure->inFolder);
  ASSERT_FALSE(file.create("TEST01.DAT").has_value());
  EXPECT_EQ(file.temporaryName(), "");
  EXPECT_EQ(files(), std::vector<std::string>{});
  ASSERT_FALSE(file.write("x\n").has_value());
  ASSERT_FALSE(file.commit().has_value());
  EXPECT_EQ(readFile("TEST01.DAT"), "x\n");
}

// The clean-up signals of a thread, as its signal mask shows them.
std::vector<bool> blockedCleanupSignals() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  std::vector<bool> blocked;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) blocked.push_back(sigismember(&mask, signal));
  return blocked;
}

TEST(CleanupSignalsBlocked, BlocksTheCleanupSignalsForItsScopeAndForThreadsStartedInIt) {
  const std::vector<bool> none = {false, false, false};
  const std::vector<bool> all = {true, true, true};
  ASSERT_EQ(blockedCleanupSignals(), none) << "the test starts with the signals unblocked";
  std::vector<bool> inThread;
  std::thread thread;
  {
    const CleanupSignalsBlocked blocked;
    EXPECT_EQ(blockedCleanupSignals(), all);
    thread = std::thread([&inThread] { inThread = blockedCleanupSignals(); });
  }
  thread.join();
  EXPECT_EQ(inThread, all) << "a thread started under the block inherits it";
  EXPECT_EQ(blockedCleanupSignals(), none) << "the mask before is restored";
  std::vector<bool> later;
  std::thread([&later] { later = blockedCleanupSignals(); }).join();
  EXPECT_EQ(later, none);
}

// A scenario run in a child process that a signal may end.
struct SignalCase {
  const char* what;
  int signal;
  bool ignoredAtStart;  // the process was started with the signal ignored
  bool dies;
  // Writes in the child's working directory; returns normally when it was not ended.
  void (*scenario)(int signal);
  std::vector<std::pair<std::string, std::string>> left;  // every file left, and its text
};

// Runs the scenario in a child process in dir, with the clean-up installed; returns the
// wait status.
int runSignalScenario(const SignalCase& c, const std::string& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);  // a scenario that hangs ends with SIGALRM
    if (::chdir(dir.c_str()) != 0) ::_exit(90);
    std::signal(c.signal, c.ignoredAtStart ? SIG_IGN : SIG_DFL);
    installInterruptCleanup();
    c.scenario(c.signal);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

const std::string kStreamed = sampleText(700);  // written 1,000 bytes at a time

// An earlier "anim.gif" and "TEST01.DAT"; then a new anim.gif streamed with the signal
// raised during its third write.
void signalDuringAStreamedFile(int signal) {
  writeFile("anim.gif", "earlier animation\n");
  gFileFaults = FileFaults{};
  gFileFaults.maxChunk = 1000;
  gFileFaults.raiseAtWrite = 3;
  gFileFaults.raiseSignal = signal;
  AtomicFile file(test_support::faultyFileCalls());
  if (file.create("anim.gif") || file.write(kStreamed) || file.commit()) ::_exit(91);
}

// Two files open at once, the signal during the second one's write.
void signalWithTwoFilesOpen(int signal) {
  writeFile("a.png", "earlier a\n");
  AtomicFile a;
  if (a.create("a.png") || a.write("new a\n")) ::_exit(91);
  gFileFaults = FileFaults{};
  gFileFaults.raiseAtWrite = 1;
  gFileFaults.raiseSignal = signal;
  AtomicFile b(test_support::faultyFileCalls());
  if (b.create("b.png") || b.write("new b\n")) ::_exit(92);
  if (a.commit() || b.commit()) ::_exit(93);
}

// A new file written and closed (unnamed) while a file that replaces another is written,
// the signal during the second one's write.
void signalWithANewFileOpen(int signal) {
  writeFile("b.png", "earlier b\n");
  AtomicFile a;
  if (a.create("a.png") || a.write("new a\n") || a.close()) ::_exit(91);
  gFileFaults = FileFaults{};
  gFileFaults.raiseAtWrite = 1;
  gFileFaults.raiseSignal = signal;
  AtomicFile b(test_support::faultyFileCalls());
  if (b.create("b.png") || b.write("new b\n")) ::_exit(92);
  if (a.commit() || b.commit()) ::_exit(93);
}

// The signal sent by another thread while this one has a new file (unnamed) half written.
void signalFromAnotherThreadDuringANewFile(int signal) {
  AtomicFile file;
  if (file.create("anim.gif") || file.write(kStreamed.substr(0, 5000))) ::_exit(91);
  std::thread sender;
  {
    const CleanupSignalsBlocked blocked;
    sender = std::thread([signal] { ::kill(::getpid(), signal); });
  }
  sender.join();
  for (int i = 0; i < 1000; ++i) ::usleep(1000);  // the signal ends the process before this
  if (file.write(kStreamed.substr(5000)) || file.commit()) ::_exit(92);
}

// The signal after the file was committed.
void signalAfterTheCommit(int signal) {
  AtomicFile file;
  if (file.create("anim.gif") || file.write(kStreamed) || file.commit()) ::_exit(91);
  std::raise(signal);
}

// The signal while the temporary file is being created (as during a blocked open), with
// an earlier file under the name.
void signalDuringTheCreate(int signal) {
  writeFile("anim.gif", "earlier animation\n");
  gFileFaults = FileFaults{};
  gFileFaults.raiseAtOpen = 1;
  gFileFaults.raiseSignal = signal;
  AtomicFile file(test_support::faultyFileCalls());
  if (file.create("anim.gif") || file.write(kStreamed) || file.commit()) ::_exit(91);
}

// The signal sent to the whole process by another thread (started under the block, as the
// frame workers are) while this thread has a file half written; this thread then waits.
void signalFromAnotherThread(int signal) {
  writeFile("anim.gif", "earlier animation\n");
  AtomicFile file;
  if (file.create("anim.gif") || file.write(kStreamed.substr(0, 5000))) ::_exit(91);
  std::thread sender;
  {
    const CleanupSignalsBlocked blocked;
    sender = std::thread([signal] { ::kill(::getpid(), signal); });
  }
  sender.join();
  for (int i = 0; i < 1000; ++i) ::usleep(1000);  // the signal ends the process before this
  if (file.write(kStreamed.substr(5000)) || file.commit()) ::_exit(92);
}

// A file written on a thread of its own, started under the block (as the GIF sink's
// encoding thread is), whose second write fails: the signal comes while that thread removes
// the temporary file, and the handler runs on this thread, which waits for the writer.
void signalWhileAnotherThreadRemovesAFailedFile(int signal) {
  writeFile("anim.gif", "earlier animation\n");
  gFileFaults = FileFaults{};
  gFileFaults.maxChunk = 1000;
  gFileFaults.failWriteAt = 2;
  gFileFaults.signalProcessAtUnlink = 1;
  gFileFaults.raiseSignal = signal;
  std::thread writer;
  {
    const CleanupSignalsBlocked blocked;
    writer = std::thread([] {
      AtomicFile file(test_support::faultyFileCalls());
      if (file.create("anim.gif")) ::_exit(91);
      if (!file.write(kStreamed)) ::_exit(92);  // the write fails
    });
  }
  writer.join();
}

TEST(InterruptCleanup, ASignalRemovesTheTemporaryFilesAndNothingElse) {
  const std::pair<std::string, std::string> earlierAnim = {"anim.gif", "earlier animation\n"};
  const std::pair<std::string, std::string> newAnim = {"anim.gif", kStreamed};
  const SignalCase cases[] = {
      {"SIGINT during a streamed file",
       SIGINT,
       false,
       true,
       signalDuringAStreamedFile,
       {earlierAnim}},
      {"SIGTERM during a streamed file",
       SIGTERM,
       false,
       true,
       signalDuringAStreamedFile,
       {earlierAnim}},
      {"SIGHUP during a streamed file",
       SIGHUP,
       false,
       true,
       signalDuringAStreamedFile,
       {earlierAnim}},
      {"SIGTERM with two files open",
       SIGTERM,
       false,
       true,
       signalWithTwoFilesOpen,
       {{"a.png", "earlier a\n"}}},
      {"SIGTERM with a new file open",
       SIGTERM,
       false,
       true,
       signalWithANewFileOpen,
       {{"b.png", "earlier b\n"}}},
      {"SIGINT from a thread that blocks it during a new file",
       SIGINT,
       false,
       true,
       signalFromAnotherThreadDuringANewFile,
       {}},
      {"SIGINT after the commit", SIGINT, false, true, signalAfterTheCommit, {newAnim}},
      {"SIGTERM while the temporary file is created",
       SIGTERM,
       false,
       true,
       signalDuringTheCreate,
       {earlierAnim}},
      {"SIGTERM from a thread that blocks it",
       SIGTERM,
       false,
       true,
       signalFromAnotherThread,
       {earlierAnim}},
      {"SIGHUP while a writer thread removes its failed file",
       SIGHUP,
       false,
       true,
       signalWhileAnotherThreadRemovesAFailedFile,
       {earlierAnim}},
      {"SIGINT ignored at the start stays ignored",
       SIGINT,
       true,
       false,
       signalDuringAStreamedFile,
       {newAnim}},
      {"a file-size signal does not end the run",
       SIGXFSZ,
       false,
       false,
       signalDuringAStreamedFile,
       {newAnim}},
  };
  for (const SignalCase& c : cases) {
    TempDir dir;
    const int status = runSignalScenario(c, dir.path());
    if (c.dies) {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.what << ": status " << status;
      EXPECT_EQ(WTERMSIG(status), c.signal) << c.what;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << c.what << ": status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    }
    std::vector<std::string> names;
    for (const auto& [name, text] : c.left) {
      names.push_back(name);
      EXPECT_EQ(readFile(dir.file(name)), text) << c.what << ", " << name;
    }
    EXPECT_EQ(listDirectory(dir.path()), names) << c.what;
  }
}

// SIGKILL cannot be caught: the temporary file stays behind, but the name keeps its
// earlier content whole.
TEST(InterruptCleanup, AKilledWriterLeavesTheNameWithItsEarlierContent) {
  TempDir dir;
  writeFile(dir.file("anim.gif"), "earlier animation\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(90);
    AtomicFile file;
    if (file.create("anim.gif") || file.write(kStreamed.substr(0, 7000))) ::_exit(91);
    if (::write(ready[1], "x", 1) != 1) ::_exit(92);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(readFile(dir.file("anim.gif")), "earlier animation\n");
  const std::vector<std::string> left = listDirectory(dir.path());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(isTemporaryName(left[0], "", "anim.gif")) << left[0];
  EXPECT_EQ(readFile(dir.file(left[0])), kStreamed.substr(0, 7000));
}

// A file closed on one thread stays open in the clean-up's sense, and unseen under its name,
// until it is committed (or discarded) on another; a close that fails removes it.
TEST_F(AtomicFileTest, AFileClosedOnOneThreadIsCommittedOrDiscardedOnAnother) {
  const std::string text = sampleText(200);
  for (const bool commit : {true, false}) {
    writeFile("TEST01.PNG", "earlier\n");
    AtomicFile file;
    std::optional<StoreFailure> failure{StoreFailure{"none", 0}};
    std::thread worker([&] {
      const CleanupSignalsBlocked blocked;
      failure = file.create("TEST01.PNG");
      if (!failure) failure = file.write(text);
      if (!failure) failure = file.close();
    });
    worker.join();
    ASSERT_FALSE(failure.has_value()) << failure->action;
    EXPECT_TRUE(file.isOpen()) << "closed, not committed";
    const std::string temporary = file.temporaryName();
    EXPECT_EQ(readFile(temporary), text);
    EXPECT_EQ(readFile("TEST01.PNG"), "earlier\n");
    if (commit) {
      ASSERT_FALSE(file.commit().has_value());
      EXPECT_EQ(readFile("TEST01.PNG"), text);
    } else {
      file.discard();
      EXPECT_EQ(readFile("TEST01.PNG"), "earlier\n");
    }
    EXPECT_FALSE(file.isOpen()) << (commit ? "committed" : "discarded");
    EXPECT_EQ(files(), std::vector<std::string>{"TEST01.PNG"})
        << (commit ? "committed" : "discarded");
  }
  gFileFaults = FileFaults{};
  gFileFaults.failAt(FileCall::close, 1, EIO);
  AtomicFile faulty(test_support::faultyFileCalls());
  ASSERT_FALSE(faulty.create("TEST02.PNG").has_value());
  const std::optional<StoreFailure> closed = faulty.close();
  ASSERT_TRUE(closed.has_value());
  EXPECT_STREQ(closed->action, "write");
  EXPECT_EQ(closed->error, EIO);
  EXPECT_FALSE(faulty.isOpen());
  EXPECT_EQ(files(), std::vector<std::string>{"TEST01.PNG"});
}

}  // namespace
}  // namespace tarvolk
