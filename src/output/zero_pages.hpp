// Memory that a library fills with zeros when it starts and then uses little of: libvpx's
// VP9 encoder sizes its token buffer for the worst case of a frame (about 800 MB at 4,096
// pixels) and clears all of it at once, so that every page of it takes room in memory,
// though a frame of lines writes tokens into a few of them. Given back to the system, a
// page of zeros reads as zeros again; only a page written later takes room again.
//
// That is safe only while nothing else writes the memory: a page found to be zeros that
// another thread then writes before it is given back would lose what was written. So the
// pages are given back only by a process of one thread (releaseZeroPagesMappedBy), where the
// calling thread is the only writer, and never in its own stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tarvolk {

// The bytes from begin up to end (not included), addresses of this process.
struct AddressRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;

  bool operator==(const AddressRange&) const = default;
};

// The mappings of a text in the form of /proc/self/maps that hold memory of the process's
// own: private, readable and writable, and of no file or name (so neither a stack nor a
// file's pages), in the text's order. A line it cannot read is left out.
std::vector<AddressRange> anonymousMappings(std::string_view maps);

// The parts of the ranges of `now` that no range of `before` covers, in the order of
// `now`. Each list's ranges are disjoint.
std::vector<AddressRange> rangesNotIn(const std::vector<AddressRange>& now,
                                      const std::vector<AddressRange>& before);

// Gives back to the system each page of the range (page-aligned, pageSize a power of two)
// that holds only zero bytes, so that it takes no memory until it is written again, and
// returns the bytes given back. Preconditions: the range is readable and writable private
// memory of no file, and no other thread writes it meanwhile.
std::size_t releaseZeroPages(AddressRange range, std::size_t pageSize);

// The threads of this process (/proc/self/status), or 0 when they cannot be read.
int threadsOfProcess();

// Runs `allocate` and, if the process had one thread before and after it, gives back the
// pages of zeros of the memory mapped meanwhile (outside the calling thread's stack).
// Returns the bytes given back (0 when none could be).
std::size_t releaseZeroPagesMappedBy(const std::function<void()>& allocate);

}  // namespace tarvolk
