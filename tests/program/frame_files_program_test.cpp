// The whole run of frame files, in a child process or as the program itself: what a run
// leaves in its folder when it completes, fails, runs out of room or is ended by a signal.
#include "output/frame_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run/driver.hpp"
#include "core/model.hpp"
#include "frame/frame.hpp"
#include "output/frame_sink.hpp"
#include "support/fault_cases.hpp"
#include "support/fault_folder.hpp"
#include "support/file_faults.hpp"
#include "support/frame_text.hpp"
#include "support/run_lines.hpp"
#include "support/run_program.hpp"
#include "support/sink_runs.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

using test_support::FileFaults;
using test_support::gFileFaults;
using test_support::listDirectory;
using test_support::readFile;
using test_support::sampleText;
using test_support::TempConsole;
using test_support::TempDir;
using test_support::writeFile;

using test_support::fileLines;
using test_support::frameName;
using test_support::frameNames;
using test_support::kDialogue;
using test_support::walkingFrame;

// True when path is the temporary file of frame k: .TESTnn.DAT.tmp- and eight digits.
bool isTemporaryOf(const std::string& path, int k) {
  std::string start = ".";
  start += frameName(k);
  start += ".tmp-";
  return path.size() == start.size() + 8 && path.rfind(start, 0) == 0;
}

// True when path is the temporary file of one of the frames first..last.
bool isTemporaryOfFrameIn(const std::string& path, int first, int last) {
  for (int k = first; k <= last; ++k) {
    if (isTemporaryOf(path, k)) return true;
  }
  return false;
}

// The worker counts every whole run is checked with: one thread, two, and more than frames.
constexpr int kJobCounts[] = {1, 2, 8};

// The runs are of the walking chip (test_support::walkingModel): a bent body seen at an
// angle, so that every frame differs and runs with more than one job compute their frames
// on worker threads. A whole run's counts come from its dialogue.
constexpr int kCountsFromTheDialogue = 0;

// the console on files outside it.
struct ChildOptions {
  std::string workDir;
  int frames = 3;
  int jobs = 1;
  std::optional<rlim_t> fileSizeLimit;
};

struct ChildResult {
  int status = 0;
  std::string out;
  std::string err;

  bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

class ChildRun {
 public:
  explicit ChildRun(const ChildOptions& options) {
    const std::string input = std::to_string(options.frames) + "\n16\n";
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::alarm(120);  // a run that hangs ends with SIGALRM
    if (::chdir(options.workDir.c_str()) != 0) ::_exit(90);
    if (options.fileSizeLimit) {
      const struct rlimit limit = {*options.fileSizeLimit, *options.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(91);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) std::signal(signal, SIG_DFL);
    installInterruptCleanup();
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::fopen(console_.file("out").c_str(), "w");
    std::FILE* err = std::fopen(console_.file("err").c_str(), "w");
    if (in == nullptr || out == nullptr || err == nullptr) ::_exit(92);
    std::fputs(input.c_str(), in);
    std::rewind(in);
    Console console{in, out, err};
    const auto model = test_support::walkingModel(kCountsFromTheDialogue, kCountsFromTheDialogue);
    DirectoryStore store;
    RunSettings settings;
    settings.jobs = options.jobs;
    const bool ok = runProgram(*model, console, store, settings);
    std::fflush(out);
    std::fflush(err);
    ::_exit(ok ? 0 : 1);
  }

  ~ChildRun() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  pid_t pid() const { return pid_; }

  ChildResult wait() {
    ChildResult result;
    while (::waitpid(pid_, &result.status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    result.out = readFile(console_.file("out")).value_or("");
    result.err = readFile(console_.file("err")).value_or("");
    return result;
  }

 private:
  TempDir console_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

ChildResult runChild(const ChildOptions& options) {
  ChildRun run(options);
  return run.wait();
}

// Every file of dir with its content.
std::map<std::string, std::optional<std::string>> snapshot(const TempDir& dir) {
  std::map<std::string, std::optional<std::string>> files;
  for (const std::string& name : listDirectory(dir.path())) files[name] = readFile(dir.file(name));
  return files;
}

// A rerun that fails under a file-size limit leaves the earlier run's files byte for byte,
// from the frame that failed on; the frames before it are the new ones.
TEST(WholeRun, ARerunUnderAFileSizeLimitKeepsTheEarlierFilesWhole) {
  constexpr int kFrames = 6;
  std::vector<std::string> reference;
  std::size_t largest = 0;
  for (int k = 1; k <= kFrames; ++k) {
    reference.push_back(walkingFrame(kFrames, k));
    largest = std::max(largest, reference.back().size());
  }
  // The first frame that the limit of frame 1's size does not take: sizes differ by phase.
  int firstTooLarge = 0;
  for (int k = kFrames; k >= 2; --k) {
    if (reference[k - 1].size() > reference[0].size()) firstTooLarge = k;
  }
  struct Case {
    const char* what;
    rlim_t limit;
    int failed;  // the frame that cannot be written; 0: none
  };
  std::vector<Case> cases = {
      {"a limit below every frame", 4096, 1},
      {"a limit one byte below the first frame", reference[0].size() - 1, 1},
      {"a limit of the largest frame", largest, 0},
  };
  if (firstTooLarge != 0) {
    cases.push_back({"a limit of the first frame's size", reference[0].size(), firstTooLarge});
  }
  for (const Case& c : cases) {
    for (const int jobs : kJobCounts) {
      const std::string context = std::string(c.what) + ", jobs " + std::to_string(jobs);
      TempDir dir;
      // The earlier run: the built-in frames, of another size than the walking ones, and
      // one frame more.
      for (int k = 1; k <= kFrames + 1; ++k) {
        writeFile(dir.file(frameName(k)), "an earlier frame " + frameName(k) + "\n");
      }
      const auto earlier = snapshot(dir);
      const ChildResult result = runChild({dir.path(), kFrames, jobs, c.limit});
      const int stored = c.failed == 0 ? kFrames : c.failed - 1;
      if (c.failed == 0) {
        EXPECT_TRUE(result.exitedWith(0)) << context << ": status " << result.status;
        EXPECT_EQ(result.err, "") << context;
      } else {
        EXPECT_TRUE(result.exitedWith(1)) << context << ": status " << result.status;
        EXPECT_EQ(result.err, "tarvolk: cannot write " + frameName(c.failed) + ": File too large\n")
            << context;
      }
      EXPECT_EQ(result.out, kDialogue + fileLines(stored)) << context;
      EXPECT_EQ(listDirectory(dir.path()), frameNames(1, kFrames + 1)) << context;
      for (int k = 1; k <= kFrames + 1; ++k) {
        const std::optional<std::string> expected =
            k <= stored ? reference[k - 1] : earlier.at(frameName(k));
        EXPECT_EQ(readFile(dir.file(frameName(k))), expected) << context << ", " << frameName(k);
      }
    }
  }
}

// A symbolic link, a hard link or a FIFO at a frame's name is replaced by the frame; what
// is behind it keeps its content, in a run that completes and in one that fails.
TEST(WholeRun, ALinkOrFifoAtAFrameNameIsReplacedNeverWrittenThrough) {
  constexpr int kFrames = 3;
  const std::string first = walkingFrame(kFrames, 1);
  const struct {
    const char* what;
    void (*place)(const TempDir& dir);
    std::vector<std::string> others;  // the files besides the frames afterwards
  } standIns[] = {
      {"a symbolic link",
       [](const TempDir& dir) {
         writeFile(dir.file("precious.txt"), "precious\n");
         ASSERT_EQ(::symlink("precious.txt", dir.file("TEST01.DAT").c_str()), 0);
       },
       {"precious.txt"}},
      {"a symbolic link out of the folder",
       [](const TempDir& dir) {
         ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0755), 0);
         writeFile(dir.file("elsewhere/precious.txt"), "precious\n");
         ASSERT_EQ(::symlink("elsewhere/precious.txt", dir.file("TEST01.DAT").c_str()), 0);
       },
       {"elsewhere"}},
      {"a hard link",
       [](const TempDir& dir) {
         writeFile(dir.file("precious.txt"), "precious\n");
         ASSERT_EQ(::link(dir.file("precious.txt").c_str(), dir.file("TEST01.DAT").c_str()), 0);
       },
       {"precious.txt"}},
      {"a FIFO",
       [](const TempDir& dir) { ASSERT_EQ(::mkfifo(dir.file("TEST01.DAT").c_str(), 0644), 0); },
       {}},
  };
  for (const auto& s : standIns) {
    for (const bool fails : {false, true}) {
      for (const int jobs : kJobCounts) {
        const std::string context = std::string(s.what) + (fails ? ", failing" : ", complete") +
                                    ", jobs " + std::to_string(jobs);
        TempDir dir;
        s.place(dir);
        struct stat before {};
        ASSERT_EQ(::lstat(dir.file("TEST01.DAT").c_str(), &before), 0) << context;
        ChildOptions options{dir.path(), kFrames, jobs, std::nullopt};
        if (fails) options.fileSizeLimit = 4096;
        const ChildResult result = runChild(options);
        ASSERT_TRUE(WIFEXITED(result.status)) << context << ": status " << result.status;
        EXPECT_EQ(WEXITSTATUS(result.status), fails ? 1 : 0) << context << ": " << result.err;
        struct stat after {};
        ASSERT_EQ(::lstat(dir.file("TEST01.DAT").c_str(), &after), 0) << context;
        if (fails) {
          EXPECT_EQ(after.st_ino, before.st_ino) << context << ": the entry was replaced";
          EXPECT_EQ(after.st_mode, before.st_mode) << context;
        } else {
          EXPECT_TRUE(S_ISREG(after.st_mode)) << context;
          EXPECT_EQ(after.st_nlink, 1u) << context;
          EXPECT_EQ(readFile(dir.file("TEST01.DAT")), first) << context;
        }
        if (!s.others.empty() && s.others[0] == "elsewhere") {
          EXPECT_EQ(readFile(dir.file("elsewhere/precious.txt")), "precious\n") << context;
        } else if (!s.others.empty()) {
          EXPECT_EQ(readFile(dir.file("precious.txt")), "precious\n") << context;
        }
        std::vector<std::string> expected = s.others;
        for (const std::string& name : frameNames(1, fails ? 1 : kFrames)) {
          expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listDirectory(dir.path()), expected) << context;
      }
    }
  }
}

// A run ended by a signal in the middle leaves every TEST*.DAT complete: the new frames up
// to some frame, the earlier run's after it. A caught signal removes the temporary files
// being written; SIGKILL cannot be caught and leaves at most those of the frames in flight
// (two per job) after the last stored one.
TEST(WholeRun, ARunEndedByASignalLeavesEveryFrameFileComplete) {
  constexpr int kFrames = 2000;
  constexpr std::size_t kFilesBeforeSignal = 30;
  for (const int signal : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
    for (const int jobs : kJobCounts) {
      const std::string context = std::string(strsignal(signal)) + ", jobs " + std::to_string(jobs);
      TempDir dir;
      const std::string earlier = "an earlier run's frame\n";
      for (int k = 1; k <= kFrames; ++k) writeFile(dir.file(frameName(k)), earlier);
      ChildRun run({dir.path(), kFrames, jobs, std::nullopt});
      // The frames of the new run are the only files that change: wait for some of them.
      bool started = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!started && std::chrono::steady_clock::now() < deadline) {
        started = readFile(dir.file(frameName(static_cast<int>(kFilesBeforeSignal)))) != earlier;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(started) << context;
      ASSERT_EQ(::kill(run.pid(), signal), 0) << context;
      const ChildResult result = run.wait();
      ASSERT_TRUE(WIFSIGNALED(result.status)) << context << ": status " << result.status;
      EXPECT_EQ(WTERMSIG(result.status), signal) << context;

      int stored = 0;
      while (stored < kFrames && readFile(dir.file(frameName(stored + 1))) != earlier) ++stored;
      EXPECT_GE(stored, static_cast<int>(kFilesBeforeSignal)) << context;
      EXPECT_LT(stored, kFrames) << context << ": the run was not ended in the middle";
      for (int k = 1; k <= kFrames; ++k) {
        const std::optional<std::string> text = readFile(dir.file(frameName(k)));
        if (k <= stored) {
          EXPECT_EQ(text, walkingFrame(kFrames, k)) << context << ", " << frameName(k);
        } else if (text != earlier) {
          ADD_FAILURE() << context << ": " << frameName(k) << " after the last new frame "
                        << frameName(stored) << " is neither new nor the earlier one";
        }
      }
      std::vector<std::string> others;
      for (const std::string& name : listDirectory(dir.path())) {
        if (name.rfind("TEST", 0) != 0) others.push_back(name);
      }
      if (signal == SIGKILL) {
        EXPECT_LE(others.size(), 2u * jobs) << context;
        for (const std::string& name : others) {
          EXPECT_TRUE(isTemporaryOfFrameIn(name, stored + 1, stored + 2 * jobs))
              << context << ": left " << name;
        }
      } else {
        EXPECT_EQ(others, std::vector<std::string>{}) << context;
      }
      EXPECT_EQ(listDirectory(dir.path()).size(), kFrames + others.size()) << context;
    }
  }
}

TEST(WholeRun, ACleanRunLeavesItsFramesAndNoOtherFile) {
  constexpr int kFrames = 9;
  for (const int jobs : kJobCounts) {
    TempDir dir;
    writeFile(dir.file("notes.txt"), "kept\n");
    const ChildResult result = runChild({dir.path(), kFrames, jobs, std::nullopt});
    EXPECT_TRUE(result.exitedWith(0)) << "jobs " << jobs << ": " << result.err;
    EXPECT_EQ(result.out, kDialogue + fileLines(kFrames)) << "jobs " << jobs;
    std::vector<std::string> expected = frameNames(1, kFrames);
    expected.push_back("notes.txt");
    EXPECT_EQ(listDirectory(dir.path()), expected) << "jobs " << jobs;
    for (int k = 1; k <= kFrames; ++k) {
      EXPECT_EQ(readFile(dir.file(frameName(k))), walkingFrame(kFrames, k))
          << "jobs " << jobs << ", " << frameName(k);
    }
    EXPECT_EQ(readFile(dir.file("notes.txt")), "kept\n");
  }
}

// A new file is written without a name and linked at it through /proc/self/fd. Where /proc
// is not there (a bare chroot or container), no such file could be given its name: the run
// writes named temporary files instead and leaves the same frames and nothing else. The
// run sees no /proc in a mount namespace of its own, with an empty file system over /proc.
TEST(WholeRun, WithoutProcTheFramesAreWrittenThroughNamedTemporaryFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the leak checker of a sanitized program needs /proc";
#endif
  const std::string unshare = "/usr/bin/unshare";
  if (!test_support::isExecutableFile(unshare)) GTEST_SKIP() << "no " << unshare;
  const std::vector<std::string> run = {TARVOLK_EXE, "--pictures", "5", "--pins", "16", "-q"};
  TempDir plain;
  const auto seen = test_support::runTool(run, plain.path(), 60);
  ASSERT_EQ(seen.exitStatus, 0) << seen.err;
  TempDir bare;
  std::string command = "mount -t tmpfs none /proc || exit 97; test ! -e /proc/self || exit 98; exec";
  for (const std::string& word : run) command += " '" + word + "'";
  const auto result =
      test_support::runTool({unshare, "--mount", "sh", "-c", command}, bare.path(), 60);
  if (!result.started || result.exitStatus == 97 || result.exitStatus == 98 ||
      (result.exitStatus != 0 && result.err.find("unshare") != std::string::npos)) {
    GTEST_SKIP() << "no mount namespace here: " << result.err;
  }
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(listDirectory(bare.path()), listDirectory(plain.path()));
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(readFile(bare.file(frameName(k))), readFile(plain.file(frameName(k))))
        << frameName(k);
  }
}

// The program itself with --jobs: the walking preset's files and console lines are the
// same for every job count, a failing frame stops every one of them at the same place, and
// SIGKILL in the middle leaves every frame file whole.
TEST(WholeRun, TheProgramWritesTheSameFilesForEveryJobCount) {
  constexpr int kFrames = 12;
  std::vector<std::string> reference;
  for (int k = 1; k <= kFrames; ++k) reference.push_back(walkingFrame(kFrames, k));
  for (const char* jobs : {"1", "2", "8"}) {
    for (const bool blocked : {false, true}) {
      const std::string context =
          std::string("--jobs ") + jobs + (blocked ? ", a folder at TEST05.DAT" : "");
      TempDir dir;
      if (blocked) {
        ASSERT_EQ(::mkdir(dir.file("TEST05.DAT").c_str(), 0755), 0);
      }
      test_support::ProgramOptions options;
      options.workDir = dir.path();
      options.args = {"--preset", "walking", "--pictures", std::to_string(kFrames),
                      "--pins",   "16",      "--jobs",     jobs};
      const test_support::ProgramResult result = test_support::runTarvolk(options);
      ASSERT_TRUE(result.exited) << context << ": signal " << result.signal;
      const int stored = blocked ? 4 : kFrames;
      EXPECT_EQ(result.exitCode, blocked ? 1 : 0) << context << ": " << result.err;
      EXPECT_EQ(result.err, blocked ? "tarvolk: cannot create TEST05.DAT: Is a directory\n" : "")
          << context;
      // The file lines after the banner (no question is asked).
      const std::size_t firstFile = result.out.find("  file:");
      EXPECT_EQ(firstFile == std::string::npos ? "" : result.out.substr(firstFile),
                fileLines(stored))
          << context;
      std::vector<std::string> expected = frameNames(1, stored);
      if (blocked) expected.push_back("TEST05.DAT");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(listDirectory(dir.path()), expected) << context;
      for (int k = 1; k <= stored; ++k) {
        EXPECT_EQ(readFile(dir.file(frameName(k))), reference[k - 1]) << context << ", " << k;
      }
    }
  }
}

TEST(WholeRun, TheProgramKilledInTheMiddleOfAParallelRunLeavesWholeFrames) {
  constexpr int kFrames = 3000;
  TempDir dir;
  test_support::ProgramOptions options;
  options.workDir = dir.path();
  options.args = {"--preset", "walking", "--pictures", std::to_string(kFrames),
                  "--pins",   "16",      "--jobs",     "8"};
  test_support::ProgramRun run(options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!readFile(dir.file(frameName(40))) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
  const test_support::ProgramResult result = run.wait();
  ASSERT_TRUE(result.signaled);
  EXPECT_EQ(result.signal, SIGKILL);
  std::vector<std::string> frames;
  std::vector<std::string> others;
  for (const std::string& name : listDirectory(dir.path())) {
    (name.rfind("TEST", 0) == 0 ? frames : others).push_back(name);
  }
  const int stored = static_cast<int>(frames.size());
  EXPECT_GE(stored, 40);
  EXPECT_LT(stored, kFrames) << "the run was not killed in the middle";
  // The frames stored are the first ones, with no gap: a frame is stored only after those
  // before it.
  EXPECT_EQ(frames, frameNames(1, stored));
  for (int k = 1; k <= stored; ++k) {
    EXPECT_EQ(readFile(dir.file(frameName(k))), walkingFrame(kFrames, k)) << frameName(k);
  }
  // The frames in flight, two per job, may have their temporary files.
  EXPECT_LE(others.size(), 16u);
  for (const std::string& name : others) {
    EXPECT_TRUE(isTemporaryOfFrameIn(name, stored + 1, stored + 16)) << "left " << name;
  }
}

}  // namespace
}  // namespace tarvolk
