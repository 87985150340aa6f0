/*
 * Puts a failure into words, a given reason before the errno.
 */
#include "output/encode_failure.hpp"

#include <cstring>

namespace tarvolk {

std::string EncodeFailure::why() const {
  if (!reason.empty()) return reason;
  return std::strerror(error);
}

}  // namespace tarvolk
