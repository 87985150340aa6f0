// Where the name of an animation's file (-o NAME) leads, decided once before the run writes
// anything:
//
// - an absent name or a regular file, also through symbolic links: the file is written
//   anew under a temporary name beside the file the links end at and renamed over it, so
//   the links stay links and lead to the new file (see AtomicFile);
// - a character device (a terminal too), a FIFO or a socket, also through links: written in
//   place as a stream, never replaced, renamed or truncated (see StreamFile);
// - "-": the program's standard output, as a stream;
// - a directory or a block device: refused.
#pragma once

#include <string>
#include <string_view>

namespace tarvolk {

enum class TargetKind {
  replaceFile,     // written through a temporary file renamed over `path`
  device,          // a character device or FIFO at `path`, opened for writing
  socket,          // a Unix-domain stream socket at `path`, connected to
  standardOutput,  // the program's standard output ("-")
};

struct OutputTarget {
  TargetKind kind = TargetKind::replaceFile;
  // replaceFile: the file to replace, after following every symbolic link (it may not
  // exist yet); device, socket: the node, after following every link; standardOutput: "-".
  std::string path;
};

// Why a name cannot be written: the failed action ("create") and the system's error number,
// or, for a node that is refused by choice, a reason of its own.
struct TargetProblem {
  const char* action = "create";
  int error = 0;
  const char* reason = nullptr;  // when set, says why instead of the error number
};

// The most symbolic links followed from one name, as the kernel does (then ELOOP).
inline constexpr int kMaxLinkFollows = 40;

// The reason of a problem as it is reported: its own reason, or the error number's text.
const char* describeProblem(const TargetProblem& problem);

// Decides where `name` leads. The node the kernel reaches through the links says what it
// is; a device, FIFO or socket is then opened through the name as given, and for a file the
// links are followed one by one (a relative one read from the link's folder) to the name to
// replace. Fills target and returns true; or fills problem and returns false: an empty name
// (ENOENT), a directory at the end of the links (EISDIR), a block device or another kind of
// node (a reason of its own), a file whose links have no name to replace it under (as the
// links of /proc/self/fd to a deleted file; a reason of its own), a loop or a chain longer
// than kMaxLinkFollows (ELOOP), a path that grows past PATH_MAX (ENAMETOOLONG), and what
// stat, lstat or readlink fail with for other reasons than an absent name (EACCES, ENOTDIR).
bool resolveOutputTarget(std::string_view name, OutputTarget& target, TargetProblem& problem);

}  // namespace tarvolk
