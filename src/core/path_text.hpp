// The parts of a file's path as text: what follows its last '/' and what comes before it.
#pragma once

#include <string_view>

namespace tarvolk {

// The name without its folders: what follows the last '/' ("walk.ext" of "films/walk.ext",
// the whole path when it has no '/', "" when it ends in one).
constexpr std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folders of the path up to and with its last '/' ("films/" of "films/walk.ext"), ""
// when it has none.
constexpr std::string_view folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

}  // namespace tarvolk
