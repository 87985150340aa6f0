// Device nodes made in a test's own folder. The tests run as root: a test that needs a
// device to write to makes its node beside its other files and never writes to the
// system's own devices.
#pragma once

#include <sys/types.h>

#include <string>

namespace tarvolk::test_support {

// Makes a node of the given type (S_IFCHR or S_IFBLK) and numbers at path, readable and
// writable by its owner only. False, with errno set, where nodes cannot be made (not root,
// or a container without the right); the test is then to be skipped.
bool makeDeviceNode(const std::string& path, mode_t type, unsigned major, unsigned minor);

// The character device 1,3, which takes every byte written to it.
bool makeNullDevice(const std::string& path);
// The character device 1,7, which refuses every write with ENOSPC.
bool makeFullDevice(const std::string& path);

}  // namespace tarvolk::test_support
