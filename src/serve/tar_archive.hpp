// Files as one tar archive (POSIX ustar), for the answers that are a file per frame: the
// pictures or the plot-data files of a whole run, each under the name the command
// line gives it. The archive is the same for the same files: every entry has mode 0644,
// owner 0 and time 0.
#pragma once

#include <string>
#include <string_view>

namespace tarvolk {

// The size one file of contentSize bytes takes in an archive: a 512-byte header and the
// content padded to 512 bytes. An archive is the sum over its files, and kTarEndSize, the
// two empty blocks at its end.
std::size_t tarEntrySize(std::size_t contentSize);
inline constexpr std::size_t kTarEndSize = 1024;
// The longest name an entry can have.
inline constexpr std::size_t kMaxTarNameLength = 99;

// The name a file of the given path takes in an archive: its base name, what follows the
// last '/', so that unpacking the archive writes only into the folder it is unpacked in
// (no folders, no "..", no absolute path). Empty for a path that ends in a slash or whose
// base name is "." or "..", which no archive entry may have.
std::string_view tarEntryName(std::string_view path);

// Appends one file to archive. Preconditions: name has 1 to 99 characters and no '/',
// content at most 8 GiB - 1 bytes.
void appendTarEntry(std::string& archive, std::string_view name, std::string_view content);

// Appends the end of the archive: two empty blocks.
void appendTarEnd(std::string& archive);

}  // namespace tarvolk
