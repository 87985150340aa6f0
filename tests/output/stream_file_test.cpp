#include "output/stream_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <system_error>

#include "output/target_file.hpp"
#include "support/device_nodes.hpp"
#include "support/fault_cases.hpp"
#include "support/fault_folder.hpp"
#include "support/file_faults.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::gFileFaults;
using test_support::readFile;
using test_support::writeFile;

// Everything that arrives on fd until its writer closes, read on a thread of its own.
std::future<std::string> readAllAsync(int fd) {
  return std::async(std::launch::async, [fd] {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
  });
}

OutputTarget deviceAt(const std::string& path) {
  return OutputTarget{TargetKind::device, path};
}

// Writes text in pieces of a few sizes, so that the buffer fills at many different points.
void appendInPieces(StreamFile& file, const std::string& text) {
  const std::size_t kSizes[] = {1, 700, 3, 5000, 64, 12000};
  std::size_t at = 0;
  for (int i = 0; at < text.size(); ++i) {
    const std::size_t n = std::min(kSizes[i % 6], text.size() - at);
    file.append(std::string_view(text).substr(at, n));
    at += n;
  }
}

// SIGPIPE at its default action, ending the process, until the object goes; then as it was
// before, also when an assertion ends the test early.
class DefaultPipeSignal {
 public:
  DefaultPipeSignal() {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    if (sigaction(SIGPIPE, &byDefault, &previous_) != 0)
      throw std::system_error(errno, std::generic_category(), "sigaction");
  }
  ~DefaultPipeSignal() { sigaction(SIGPIPE, &previous_, nullptr); }
  DefaultPipeSignal(const DefaultPipeSignal&) = delete;
  DefaultPipeSignal& operator=(const DefaultPipeSignal&) = delete;

 private:
  struct sigaction previous_ {};
};

bool isPipeSignalBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

bool isPipeSignalPending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

struct stat entryOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

class StreamFileTest : public test_support::FaultFolderTest {};

// A null device made in the test's folder takes the bytes and stays the device it was: no
// temporary file, no rename.
TEST_F(StreamFileTest, ACharacterDeviceIsWrittenInPlaceAndStaysADevice) {
  if (!test_support::makeNullDevice("null")) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  const struct stat before = entryOf("null");
  StreamFile file(test_support::faultyFileCalls(), 4096);
  ASSERT_FALSE(file.create(deviceAt("null")).has_value());
  appendInPieces(file, test_support::faultCaseText());
  ASSERT_FALSE(file.commit().has_value());
  EXPECT_FALSE(file.isOpen());
  const struct stat after = entryOf("null");
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the node was replaced";
  EXPECT_EQ(files(), std::vector<std::string>{"null"});
  EXPECT_GT(gFileFaults.writes, 1) << "the text went in buffer-sized writes";
  EXPECT_EQ(gFileFaults.renames, 0);
  EXPECT_TRUE(gFileFaults.unlinked.empty());
  EXPECT_TRUE(gFileFaults.openFiles.empty()) << "the descriptor is closed";
}

// A full device refuses the bytes: the failure is the write's.
TEST_F(StreamFileTest, AFullDeviceReportsTheFailedWrite) {
  if (!test_support::makeFullDevice("full")) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  StreamFile file;
  ASSERT_FALSE(file.create(deviceAt("full")).has_value());
  file.append("GIF89a");
  const auto failure = file.commit();
  ASSERT_TRUE(failure.has_value());
  EXPECT_STREQ(failure->action, "write");
  EXPECT_EQ(failure->error, ENOSPC);
  EXPECT_TRUE(S_ISCHR(entryOf("full").st_mode));
}

TEST_F(StreamFileTest, AFifoWithAReaderGetsEveryByteInOrder) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  // Opened for reading first, so that the writer's open does not wait.
  const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  StreamFile file(posixFileCalls(), 1000);
  ASSERT_FALSE(file.create(deviceAt("fifo")).has_value());
  ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);  // blocking reads from here on
  auto received = readAllAsync(reader);
  // More than a pipe holds, so that the writes wait for the reader.
  const std::string text = test_support::sampleText(20000);
  appendInPieces(file, text);
  ASSERT_FALSE(file.commit().has_value());
  EXPECT_EQ(received.get(), text);
  EXPECT_TRUE(S_ISFIFO(entryOf("fifo").st_mode));
  EXPECT_EQ(files(), std::vector<std::string>{"fifo"});
}

// The reader of a FIFO goes away: the write fails with EPIPE, and the SIGPIPE it raised does
// not end the process (it would end this test) and is not left pending.
TEST_F(StreamFileTest, AClosedReaderIsAFailedWriteNotTheEndOfTheProcess) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::optional<StoreFailure> failure;
  {
    const DefaultPipeSignal byDefault;
    StreamFile file;
    ASSERT_FALSE(file.create(deviceAt("fifo")).has_value());
    ::close(reader);
    file.append("GIF89a");
    failure = file.commit();
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_STREQ(failure->action, "write");
  EXPECT_EQ(failure->error, EPIPE);
  EXPECT_FALSE(isPipeSignalPending());
  EXPECT_FALSE(isPipeSignalBlocked()) << "the thread's signal mask is restored";
}

// The calls for writers of their own: a closed pipe fails the write, the process goes on.
TEST_F(StreamFileTest, PipeSafeCallsTurnTheSignalIntoAFailedWrite) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ssize_t n = 0;
  int error = 0;
  {
    const DefaultPipeSignal byDefault;
    errno = 0;
    n = pipeSafeFileCalls().write(fds[1], "GIF89a", 6);
    error = errno;
  }
  ::close(fds[1]);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(error, EPIPE);
  EXPECT_FALSE(isPipeSignalPending());
  EXPECT_FALSE(isPipeSignalBlocked());
}

// A write that the reader's going away cuts short returns the bytes it took, and the
// SIGPIPE the kernel raised for it is taken back all the same.
TEST_F(StreamFileTest, PipeSafeCallsTakeBackTheSignalOfAWriteCutShort) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string bytes(4 * static_cast<std::size_t>(capacity), 'x');
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t previous;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeSet, &previous), 0);
  // The reader goes away while the write waits for room.
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char head[16];
    static_cast<void>(::read(fds[0], head, sizeof head));
    ::close(fds[0]);
  });
  const ssize_t n = pipeSafeFileCalls().write(fds[1], bytes.data(), bytes.size());
  reader.join();
  const bool pending = isPipeSignalPending();
  if (pending) {
    const timespec noWait{0, 0};
    sigtimedwait(&pipeSet, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(fds[1]);
  EXPECT_GT(n, 0) << "the write took what the pipe held";
  EXPECT_LT(n, static_cast<ssize_t>(bytes.size())) << "the write was cut short";
  EXPECT_FALSE(pending) << "the write's SIGPIPE is left for the thread";
}

TEST_F(StreamFileTest, ASocketIsConnectedToAndGetsEveryByte) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "sock");
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::symlink("sock", "to-sock"), 0);
  StreamFile file(posixFileCalls(), 512);
  ASSERT_FALSE(file.create(OutputTarget{TargetKind::socket, "to-sock"}).has_value());
  const int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  auto received = readAllAsync(peer);
  const std::string text = test_support::sampleText(5000);
  appendInPieces(file, text);
  ASSERT_FALSE(file.commit().has_value());
  EXPECT_EQ(received.get(), text);
  ::close(listener);
}

// What is not there is not made, and a regular file standing where a device was resolved
// is neither written through nor cut short.
TEST_F(StreamFileTest, NothingIsCreatedOrTruncated) {
  struct Case {
    const char* what;
    OutputTarget target;
    int error;
  };
  writeFile("file.gif", "an earlier animation");
  const Case kCases[] = {
      {"an absent device", deviceAt("gone"), ENOENT},
      {"a file where a device was", deviceAt("file.gif"), EEXIST},
      {"an absent socket", OutputTarget{TargetKind::socket, "gone"}, ENOENT},
      {"a file where a socket was", OutputTarget{TargetKind::socket, "file.gif"}, ECONNREFUSED},
      {"a socket path too long for an address",
       OutputTarget{TargetKind::socket, std::string(200, 's')}, ENAMETOOLONG},
  };
  for (const Case& c : kCases) {
    gFileFaults = {};
    StreamFile file(test_support::faultyFileCalls());
    const auto failure = file.create(c.target);
    ASSERT_TRUE(failure.has_value()) << c.what;
    EXPECT_STREQ(failure->action, "create") << c.what;
    EXPECT_EQ(failure->error, c.error) << c.what << ": " << std::strerror(failure->error);
    EXPECT_FALSE(file.isOpen()) << c.what;
    const auto atCommit = file.commit();
    ASSERT_TRUE(atCommit.has_value()) << c.what << ": the commit forgot the failure";
    EXPECT_EQ(atCommit->error, c.error) << c.what;
    EXPECT_TRUE(gFileFaults.openFiles.empty()) << c.what << ": a descriptor is left open";
    EXPECT_EQ(files(), std::vector<std::string>{"file.gif"}) << c.what;
    EXPECT_EQ(readFile("file.gif"), "an earlier animation") << c.what;
  }
}

// Faults of the writes into a descriptor: short and interrupted writes go on, the first
// failure is kept and reported once at the commit, and later appends write nothing.
TEST_F(StreamFileTest, WriteFaultsAreKeptAndReportedAtTheCommit) {
  struct Case {
    const char* what;
    void (*set)(test_support::FileFaults& faults);
    int error;  // 0: every byte arrives
  };
  const Case kCases[] = {
      {"short writes", [](auto& f) { f.maxChunk = 333; }, 0},
      {"interrupted writes", [](auto& f) { f.interruptOddWrites = true; }, 0},
      {"the first write fails", [](auto& f) { f.failWriteAt = 1; }, ENOSPC},
      {"a later write fails",
       [](auto& f) {
         f.failWriteAt = 3;
         f.maxChunk = 1000;
       },
       ENOSPC},
      {"a write takes nothing",
       [](auto& f) {
         f.failWriteAt = 2;
         f.failWriteWithNothing = true;
       },
       EIO},
      {"a closed pipe",
       [](auto& f) {
         f.failWriteAt = 2;
         f.writeError = EPIPE;
       },
       EPIPE},
  };
  const std::string text = test_support::faultCaseText();
  for (const Case& c : kCases) {
    gFileFaults = {};
    c.set(gFileFaults);
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    StreamFile file(test_support::faultyFileCalls(), 4096);
    file.attach(::fileno(sink));
    appendInPieces(file, text);
    const int writesAtFailure = gFileFaults.writes;
    file.append("more");
    const auto failure = file.commit();
    EXPECT_NE(::fcntl(::fileno(sink), F_GETFD), -1)
        << c.what << ": an attached descriptor stays open";
    std::fseek(sink, 0, SEEK_SET);
    std::string written;
    for (int ch; (ch = std::fgetc(sink)) != EOF;) written += static_cast<char>(ch);
    std::fclose(sink);
    if (c.error == 0) {
      EXPECT_FALSE(failure.has_value()) << c.what << ": " << std::strerror(failure->error);
      EXPECT_EQ(written, text + "more") << c.what;
      continue;
    }
    ASSERT_TRUE(failure.has_value()) << c.what;
    EXPECT_STREQ(failure->action, "write") << c.what;
    EXPECT_EQ(failure->error, c.error) << c.what;
    EXPECT_EQ(gFileFaults.writes, writesAtFailure) << c.what << ": written after the failure";
    EXPECT_EQ(written, text.substr(0, written.size())) << c.what << ": what went out is a start";
    EXPECT_LT(written.size(), text.size()) << c.what;
  }
}

TEST_F(StreamFileTest, AFailedCloseIsAFailedWrite) {
  if (!test_support::makeNullDevice("null")) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  gFileFaults.failCloseAt = 1;
  StreamFile file(test_support::faultyFileCalls());
  ASSERT_FALSE(file.create(deviceAt("null")).has_value());
  file.append("GIF89a");
  const auto failure = file.commit();
  ASSERT_TRUE(failure.has_value());
  EXPECT_STREQ(failure->action, "write");
  EXPECT_EQ(failure->error, EIO);
}

// A TargetFile replaces a file through its links, keeping them, and writes a device in
// place: each as its target says.
TEST_F(StreamFileTest, ATargetFileReplacesFilesAndStreamsIntoDevices) {
  if (!test_support::makeNullDevice("null")) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  writeFile("a.gif", "an earlier animation");
  ASSERT_EQ(::symlink("a.gif", "link.gif"), 0);
  ASSERT_EQ(::symlink("made.gif", "dangling.gif"), 0);
  ASSERT_EQ(::symlink("null", "to-null"), 0);
  struct Case {
    const char* name;
    bool stream;
    const char* holder;  // the file that must hold the text, nullptr for the device
  };
  const Case kCases[] = {
      {"link.gif", false, "a.gif"},
      {"dangling.gif", false, "made.gif"},
      {"to-null", true, nullptr},
  };
  const std::string text = test_support::sampleText(3000);
  for (const Case& c : kCases) {
    OutputTarget target;
    TargetProblem problem;
    ASSERT_TRUE(resolveOutputTarget(c.name, target, problem)) << c.name;
    TargetFile file;
    ASSERT_FALSE(file.create(target).has_value()) << c.name;
    EXPECT_EQ(file.isStream(), c.stream) << c.name;
    EXPECT_EQ(file.output().isSeekable(), !c.stream) << c.name;
    ASSERT_TRUE(file.output().write(text)) << c.name;
    ASSERT_FALSE(file.commit().has_value()) << c.name;
    EXPECT_TRUE(S_ISLNK(entryOf(c.name).st_mode)) << c.name << " is no longer a link";
    if (c.holder != nullptr) {
      EXPECT_EQ(readFile(c.holder), text) << c.name;
    }
  }
  EXPECT_TRUE(S_ISCHR(entryOf("null").st_mode));
  EXPECT_EQ(files(), (std::vector<std::string>{"a.gif", "dangling.gif", "link.gif", "made.gif",
                                               "null", "to-null"}));
}

}  // namespace
}  // namespace tarvolk
