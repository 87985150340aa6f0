#include "output/output_target.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace tarvolk {

namespace {

constexpr const char* kBlockDeviceReason =
    "it is a block device (files, character devices, FIFOs and sockets are written)";
constexpr const char* kOtherNodeReason = "it is not a file, character device, FIFO or socket";
constexpr const char* kUnnamedFileReason =
    "its symbolic links lead to a file that has no name to replace";

bool refuse(TargetProblem& problem, int error) {
  problem = TargetProblem{"create", error, nullptr};
  return false;
}

bool refuseNode(TargetProblem& problem, const char* reason) {
  problem = TargetProblem{"write to", 0, reason};
  return false;
}

bool isAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// Replaces path, a symbolic link, by the name the link holds, read from the link's folder
// when it is relative. False (with the problem) when the link cannot be read or the name
// grows past PATH_MAX.
bool followLink(std::string& path, TargetProblem& problem) {
  char content[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), content, sizeof content);
  if (n < 0) return refuse(problem, errno);
  const auto length = static_cast<std::size_t>(n);
  if (length == sizeof content) return refuse(problem, ENAMETOOLONG);
  const std::string_view link(content, length);
  if (isAbsolute(link)) {
    path.assign(link);
    return true;
  }
  const std::size_t slash = path.rfind('/');
  path.resize(slash == std::string::npos ? 0 : slash + 1);
  if (path.size() + link.size() >= PATH_MAX) return refuse(problem, ENAMETOOLONG);
  path.append(link);
  return true;
}

// What a name that is not a symbolic link leads to, by the type of its node.
bool classify(mode_t mode, std::string& path, OutputTarget& target, TargetProblem& problem) {
  if (S_ISDIR(mode)) return refuse(problem, EISDIR);
  if (S_ISBLK(mode)) return refuseNode(problem, kBlockDeviceReason);
  TargetKind kind;
  if (S_ISREG(mode)) {
    kind = TargetKind::replaceFile;
  } else if (S_ISCHR(mode) || S_ISFIFO(mode)) {
    kind = TargetKind::device;
  } else if (S_ISSOCK(mode)) {
    kind = TargetKind::socket;
  } else {
    return refuseNode(problem, kOtherNodeReason);
  }
  target.kind = kind;
  target.path = std::move(path);
  return true;
}

// Follows the symbolic links from path one by one to the name of the file to replace: an
// existing regular file when mustExist, else also a name where nothing is yet.
bool resolveFileName(std::string& path, bool mustExist, OutputTarget& target,
                     TargetProblem& problem) {
  for (int follows = 0;; ++follows) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return refuse(problem, errno);
      if (mustExist) return refuseNode(problem, kUnnamedFileReason);
      target = OutputTarget{TargetKind::replaceFile, std::move(path)};
      return true;
    }
    if (!S_ISLNK(info.st_mode)) return classify(info.st_mode, path, target, problem);
    if (follows == kMaxLinkFollows) return refuse(problem, ELOOP);
    if (!followLink(path, problem)) return false;
  }
}

}  // namespace

const char* describeProblem(const TargetProblem& problem) {
  return problem.reason != nullptr ? problem.reason : std::strerror(problem.error);
}

bool resolveOutputTarget(std::string_view name, OutputTarget& target, TargetProblem& problem) {
  if (name.empty()) return refuse(problem, ENOENT);
  if (name == "-") {
    target = OutputTarget{TargetKind::standardOutput, "-"};
    return true;
  }
  std::string path(name);
  // What the kernel reaches through the links, the links of /proc/self/fd included, whose
  // text is not always a name.
  struct stat reached {};
  if (::stat(path.c_str(), &reached) != 0) {
    if (errno != ENOENT) return refuse(problem, errno);
    // Nothing there, or a link to nothing: the file is made where the links lead.
    return resolveFileName(path, false, target, problem);
  }
  if (S_ISREG(reached.st_mode)) return resolveFileName(path, true, target, problem);
  // A device, FIFO or socket is opened through the name itself, links and all.
  return classify(reached.st_mode, path, target, problem);
}

}  // namespace tarvolk
