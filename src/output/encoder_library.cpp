/*
 * Supplies the table of encoder factories, from code linked into the process or from a shared
 * module opened on demand. encoderFactories runs load once and keeps its outcome, a table or an
 * error text, for later callers; load prefers the linked-in entry point and otherwise tries the
 * candidate paths in order.
 */
#include "output/encoder_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "core/path_text.hpp"

// Linked in only where the module's code is part of the process (the tests); a weak
// reference is null otherwise.
extern "C" const tarvolk::EncoderFactories* tarvolkEncoderFactories() __attribute__((weak));

namespace tarvolk {

namespace {

constexpr const char* kModuleName = "tarvolk-encoders.so";

// The folder of the running executable, with a slash at its end; empty when unknown.
std::string executableFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the string is built from the length n.
  if (n <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  return std::string(folderOf(exe));
}

struct Loaded {
  const EncoderFactories* factories = nullptr;
  std::string error;
};

const EncoderFactories* entryOf(void* module, std::string& error) {
  using Entry = const EncoderFactories* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, "tarvolkEncoderFactories"));
  if (entry == nullptr) {
    error = ::dlerror();
    return nullptr;
  }
  return entry();
}

Loaded load() {
  Loaded loaded;
  if (tarvolkEncoderFactories != nullptr) {
    loaded.factories = tarvolkEncoderFactories();
    return loaded;
  }
  const std::string folder = executableFolder();
  const std::string candidates[] = {folder + kModuleName,
                                    folder + "../" + TARVOLK_MODULE_SUBDIR + "/" + kModuleName,
                                    std::string(TARVOLK_MODULE_DIR) + "/" + kModuleName};
  for (const std::string& path : candidates) {
    // Only a missing file moves the search on. The first path that exists decides the outcome: if
    // it cannot be opened or lacks the entry point, that error is returned and later folders are
    // not tried.
    if (::access(path.c_str(), F_OK) != 0) continue;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      loaded.error = ::dlerror();
      return loaded;
    }
    loaded.factories = entryOf(module, loaded.error);
    return loaded;
  }
  loaded.error = std::string("the encoder module ") + kModuleName +
                 " is neither beside the program nor in " + TARVOLK_MODULE_DIR;
  return loaded;
}

}  // namespace

const EncoderFactories* encoderFactories(std::string& error) {
  static std::once_flag once;
  static Loaded loaded;
  // A failure is kept too: later calls repeat its error without searching again.
  std::call_once(once, [] { loaded = load(); });
  if (loaded.factories == nullptr) error = loaded.error;
  return loaded.factories;
}

}  // namespace tarvolk
