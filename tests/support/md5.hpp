// MD5 of a byte string (RFC 1321), to compare frame files with the checksums that come with
// the reference runs.
#pragma once

#include <string>
#include <string_view>

namespace tarvolk::test_support {

// The digest as 32 lower-case hexadecimal digits, as md5sum prints it.
std::string md5Hex(std::string_view bytes);

}  // namespace tarvolk::test_support
