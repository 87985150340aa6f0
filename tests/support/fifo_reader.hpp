// The reading end of a FIFO the program under test writes into.
#pragma once

#include <future>
#include <string>

namespace tarvolk::test_support {

// Everything a reader of the FIFO at path gets until the writer closes it, read on a
// thread of its own (opening a FIFO waits for its writer); empty when it cannot be opened.
std::future<std::string> readFifo(const std::string& path);

}  // namespace tarvolk::test_support
