/*
 * Checks how an output name is turned into a target: a file to replace, a node to write in place,
 * standard output, or a refusal with its reason. Each test builds real files, links and nodes
 * under short relative names, resolves names through one helper, and compares the kind, path or
 * error that comes back. For files the links are followed and the path names their end, while for
 * devices, pipes and sockets the given name is kept. Tests that need device nodes are skipped
 * where these cannot be made.
 */
#include "output/output_target.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "support/device_nodes.hpp"
#include "support/fault_folder.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::writeFile;

// Adds link making to the shared folder fixture. The arguments of link come in the order of
// symlink, the text first and the new name second, and the text need not lead to anything yet. A
// failed assertion inside it returns from the helper alone, not from the calling test.
class OutputTargetTest : public test_support::FaultFolderTest {
 protected:
  static void link(const std::string& content, const std::string& name) {
    ASSERT_EQ(::symlink(content.c_str(), name.c_str()), 0) << name << " -> " << content;
  }
};

// Joins the result and both outputs of one call. The tests read target after a success and problem
// after a refusal, so ok has to be checked first.
struct Resolved {
  bool ok = false;
  OutputTarget target;
  TargetProblem problem;
};

Resolved resolve(const std::string& name) {
  Resolved r;
  r.ok = resolveOutputTarget(name, r.target, r.problem);
  return r;
}

// The inode a path leads to, links followed.
std::optional<ino_t> inodeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

// Serves the failure messages only. The switch has no default, so a compiler can warn when a new
// kind is not listed; the return after it covers a value outside the enumerators.
const char* kindName(TargetKind kind) {
  switch (kind) {
    case TargetKind::replaceFile:
      return "replaceFile";
    case TargetKind::device:
      return "device";
    case TargetKind::socket:
      return "socket";
    case TargetKind::standardOutput:
      return "standardOutput";
  }
  return "?";
}

// Files and links to files: the file the links end at is the one replaced, by a path that
// reaches it from here.
TEST_F(OutputTargetTest, AFileIsReplacedWhereTheLinksEnd) {
  ASSERT_EQ(::mkdir("real", 0755), 0);
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  writeFile("a.gif", "a");
  writeFile("real/b.gif", "b");
  link("a.gif", "to-a.gif");
  link("sub/hop", "chain.gif");        // relative, read from here
  link("../real/b.gif", "sub/hop");    // relative, read from sub/
  link(dir.file("a.gif"), "abs.gif");  // absolute
  // The name goes through sub/.. and so makes twice.gif beside sub, a link to a link: twice.gif,
  // to-a.gif, a.gif.
  link("to-a.gif", "sub/../twice.gif");
  struct Case {
    const char* name;
    const char* endsAt;  // the file the target's path must reach
  };
  const Case kCases[] = {
      {"a.gif", "a.gif"},   {"to-a.gif", "a.gif"},  {"chain.gif", "real/b.gif"},
      {"abs.gif", "a.gif"}, {"twice.gif", "a.gif"}, {"./sub/hop", "real/b.gif"},
  };
  for (const Case& c : kCases) {
    const Resolved r = resolve(c.name);
    ASSERT_TRUE(r.ok) << c.name << ": " << describeProblem(r.problem);
    EXPECT_EQ(r.target.kind, TargetKind::replaceFile) << c.name << ": " << kindName(r.target.kind);
    // lstat does not follow links, so this proves that the path itself is the regular file and not
    // one more link on the way to it.
    struct stat info {};
    ASSERT_EQ(::lstat(r.target.path.c_str(), &info), 0) << c.name << " -> " << r.target.path;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.name << ": " << r.target.path << " is no file";
    // Inodes are compared because one file has many spellings: chain.gif leads through sub/hop to
    // ../real/b.gif, which may be reached as sub/../real/b.gif.
    EXPECT_EQ(inodeOf(r.target.path), inodeOf(c.endsAt)) << c.name << " -> " << r.target.path;
  }
}

// Nothing at the name, or links to nothing: the file is made where the links lead.
TEST_F(OutputTargetTest, AnAbsentNameOrADanglingLinkGivesTheNameToMake) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  link("sub/new.gif", "dangling.gif");
  link("../made.gif", "sub/up.gif");
  link("sub/up.gif", "two.gif");
  link("nodir/x.gif", "into-nothing.gif");
  struct Case {
    const char* name;
    const char* path;
  };
  // There is no inode to compare here, so the exact text counts. For two.gif the link sub/up.gif
  // holds ../made.gif, which is read from sub/ and joined without folding the "..". A missing
  // folder, as in nodir/x.gif, does not make the resolution fail.
  const Case kCases[] = {
      {"new.gif", "new.gif"},
      {"sub/new.gif", "sub/new.gif"},
      {"dangling.gif", "sub/new.gif"},
      {"two.gif", "sub/../made.gif"},
      {"into-nothing.gif", "nodir/x.gif"},
  };
  for (const Case& c : kCases) {
    const Resolved r = resolve(c.name);
    ASSERT_TRUE(r.ok) << c.name << ": " << describeProblem(r.problem);
    EXPECT_EQ(r.target.kind, TargetKind::replaceFile) << c.name;
    EXPECT_EQ(r.target.path, c.path) << c.name;
  }
}

TEST_F(OutputTargetTest, StandardOutputIsADash) {
  const Resolved r = resolve("-");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.target.kind, TargetKind::standardOutput);
  writeFile("./-", "a file named -");
  const Resolved file = resolve("./-");
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.target.kind, TargetKind::replaceFile) << "./- is a file";
}

// Nodes written in place are opened through the name as it was given, links and all.
TEST_F(OutputTargetTest, DevicesFifosAndSocketsAreStreamsThroughTheirOwnNames) {
  // Making a device node usually takes privileges, so the whole test is skipped without them, the
  // fifo and socket cases included.
  if (!test_support::makeNullDevice("null")) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A relative name fits the short sun_path array however long the folder's own path is. The bind
  // below creates the socket node; no listen is needed for its kind to be recognised.
  std::strcpy(address.sun_path, "sock");
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  link("null", "to-null");
  link("to-null", "to-to-null");
  link("fifo", "to-fifo");
  link("sock", "to-sock");
  struct Case {
    const char* name;
    TargetKind kind;
  };
  const Case kCases[] = {
      {"null", TargetKind::device},       {"to-null", TargetKind::device},
      {"to-to-null", TargetKind::device}, {"fifo", TargetKind::device},
      {"to-fifo", TargetKind::device},    {"sock", TargetKind::socket},
      {"to-sock", TargetKind::socket},
  };
  for (const Case& c : kCases) {
    const Resolved r = resolve(c.name);
    ASSERT_TRUE(r.ok) << c.name << ": " << describeProblem(r.problem);
    EXPECT_EQ(r.target.kind, c.kind) << c.name << ": " << kindName(r.target.kind);
    EXPECT_EQ(r.target.path, c.name);
  }
  ::close(listener);
}

// The links of /proc/self/fd hold "pipe:[N]" for a pipe, no name of a file: the kernel's
// view of the node decides, not the text of the link.
TEST_F(OutputTargetTest, ADescriptorLinkToAPipeIsAStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string name = "/proc/self/fd/" + std::to_string(fds[1]);
  // Must run before the descriptors are closed, because the entry in /proc/self/fd exists only
  // while the descriptor is open.
  const Resolved r = resolve(name);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(r.ok) << describeProblem(r.problem);
  EXPECT_EQ(r.target.kind, TargetKind::device);
  EXPECT_EQ(r.target.path, name);
}

TEST_F(OutputTargetTest, RefusedNamesSayWhy) {
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  writeFile("file", "x");
  link("folder", "to-folder");
  link("loop-b", "loop-a");
  link("loop-a", "loop-b");
  link("self", "self");
  // A link whose text, read from sub/, makes a path longer than PATH_MAX.
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  // The text stops just short of PATH_MAX so that symlink still accepts it. With PATH_MAX at 4096
  // it grows to 4094 characters, and the "sub/" in front brings the joined path to 4098.
  std::string deep;
  while (deep.size() + 2 < PATH_MAX - 1) deep += "a/";
  link(deep, "sub/deep");
  struct Case {
    const char* name;
    int error;
  };
  const Case kCases[] = {
      {"", ENOENT},      {"folder", EISDIR}, {"folder/", EISDIR},     {"to-folder", EISDIR},
      {"loop-a", ELOOP}, {"self", ELOOP},    {"file/x.gif", ENOTDIR}, {"sub/deep", ENAMETOOLONG},
  };
  for (const Case& c : kCases) {
    const Resolved r = resolve(c.name);
    ASSERT_FALSE(r.ok) << "'" << c.name << "' was accepted as " << kindName(r.target.kind);
    EXPECT_STREQ(r.problem.action, "create") << c.name;
    EXPECT_EQ(r.problem.error, c.error) << c.name << ": " << describeProblem(r.problem);
    // A refusal that comes from an error number is described by the system's own text for it,
    // unlike the block device below, which carries a reason.
    EXPECT_STREQ(describeProblem(r.problem), std::strerror(c.error)) << c.name;
  }
}

// The kernel follows 40 links of a chain and no more; so does the resolution.
TEST_F(OutputTargetTest, ALongChainOfLinksEndsAtTheKernelsLimit) {
  writeFile("end.gif", "x");
  std::string previous = "end.gif";
  // Each link points to the one before, so resolving lN follows N links. The loop makes one more
  // than the limit and leaves its name in previous: with a limit of 40, l40 still resolves and l41
  // gives ELOOP.
  for (int i = 1; i <= kMaxLinkFollows + 1; ++i) {
    const std::string name = "l" + std::to_string(i);
    link(previous, name);
    previous = name;
  }
  const std::string longest = "l" + std::to_string(kMaxLinkFollows);
  const Resolved r = resolve(longest);
  ASSERT_TRUE(r.ok) << describeProblem(r.problem);
  EXPECT_EQ(r.target.path, "end.gif");
  const Resolved tooLong = resolve(previous);
  ASSERT_FALSE(tooLong.ok);
  EXPECT_EQ(tooLong.problem.error, ELOOP);
}

TEST_F(OutputTargetTest, ABlockDeviceIsRefusedWithAReasonOfItsOwn) {
  if (!test_support::makeDeviceNode("disk", S_IFBLK, 7, 0)) {
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  link("disk", "to-disk");
  // The refusal must be the same through a link, so the kind of the node at the end decides, not
  // the name given.
  for (const char* name : {"disk", "to-disk"}) {
    const Resolved r = resolve(name);
    ASSERT_FALSE(r.ok) << name;
    ASSERT_NE(r.problem.reason, nullptr) << name;
    EXPECT_NE(std::string(describeProblem(r.problem)).find("block device"), std::string::npos)
        << name << ": " << describeProblem(r.problem);
  }
  // lstat looks at the name itself, so a node that had been removed or replaced by a file during
  // resolving would show here.
  struct stat info {};
  ASSERT_EQ(::lstat("disk", &info), 0);
  EXPECT_TRUE(S_ISBLK(info.st_mode)) << "resolving touches nothing";
}

}  // namespace
}  // namespace tarvolk
