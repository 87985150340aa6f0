/*
 * Makes device nodes with mknod; the null and full devices differ only in their minor number.
 */
#include "support/device_nodes.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tarvolk::test_support {

bool makeDeviceNode(const std::string& path, mode_t type, unsigned major, unsigned minor) {
  // The process's umask still applies to the 0600.
  return ::mknod(path.c_str(), type | 0600, makedev(major, minor)) == 0;
}

bool makeNullDevice(const std::string& path) {
  return makeDeviceNode(path, S_IFCHR, 1, 3);
}

bool makeFullDevice(const std::string& path) {
  return makeDeviceNode(path, S_IFCHR, 1, 7);
}

}  // namespace tarvolk::test_support
