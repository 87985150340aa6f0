// The files of the preview page (HTML, style sheet, script), built into the program from
// src/serve/page/ when it is compiled.
#pragma once

#include <string_view>
#include <vector>

namespace tarvolk {

struct PageFile {
  std::string_view path;   // "/index.html", "/page.js", ...
  std::string_view bytes;  // the file's whole content
};

// Every file of the page, in the order CMake lists them.
const std::vector<PageFile>& pageFiles();

}  // namespace tarvolk
