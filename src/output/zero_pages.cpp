/*
 * Finds the memory that was mapped while a callback ran and hands its all-zero pages back to the
 * kernel with madvise. Snapshots of /proc/self/maps from before and after the callback are parsed
 * into address ranges and subtracted, and what is left is scanned page by page. The thread count
 * is read on both sides of the callback, and any count other than one ends the work before a page
 * is scanned. A /proc file that cannot be read or a refused madvise shows only as a smaller byte
 * count.
 */
#include "output/zero_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace tarvolk {

namespace {

// The fields of a line of /proc/self/maps: "begin-end perms offset device inode [name]".
std::optional<AddressRange> anonymousMapping(std::string_view line) {
  std::istringstream fields{std::string(line)};
  std::string range, perms, offset, device, inode, name;
  if (!(fields >> range >> perms >> offset >> device >> inode)) return std::nullopt;
  fields >> name;
  // For "rw-p" all three tests pass; the execute letter at index 2 is ignored, and an 's' in last
  // place means shared memory.
  if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') {
    return std::nullopt;
  }
  // Areas such as [heap] and [stack] have inode 0 too, so the name must also be empty.
  if (inode != "0" || !name.empty()) return std::nullopt;
  const auto dash = range.find('-');
  if (dash == std::string::npos) return std::nullopt;
  AddressRange r;
  const char* text = range.data();
  const auto first = std::from_chars(text, text + dash, r.begin, 16);
  const auto second = std::from_chars(text + dash + 1, text + range.size(), r.end, 16);
  // Each number must use up its whole side of the dash, and an empty or reversed range is refused,
  // so that end - begin cannot wrap.
  if (first.ec != std::errc{} || first.ptr != text + dash || second.ec != std::errc{} ||
      second.ptr != text + range.size() || r.end <= r.begin) {
    return std::nullopt;
  }
  return r;
}

std::optional<std::string> readProcFile(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

std::optional<std::vector<AddressRange>> readAnonymousMappings() {
  const auto maps = readProcFile("/proc/self/maps");
  if (!maps) return std::nullopt;
  return anonymousMappings(*maps);
}

// A page of only zero bytes: its first byte is zero and each byte equals the next.
bool isZeroPage(const unsigned char* page, std::size_t pageSize) {
  // Comparing pageSize - 1 bytes keeps the span that starts at page + 1 inside the page.
  return page[0] == 0 && std::memcmp(page, page + 1, pageSize - 1) == 0;
}

// Gives back the pages from begin up to end; the bytes given back.
std::size_t giveBack(std::uintptr_t begin, std::uintptr_t end) {
  if (end <= begin) return 0;
  if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) return 0;
  return end - begin;
}

bool contains(const AddressRange& range, std::uintptr_t address) {
  return address >= range.begin && address < range.end;
}

}  // namespace

std::vector<AddressRange> anonymousMappings(std::string_view maps) {
  std::vector<AddressRange> ranges;
  while (!maps.empty()) {
    const auto newline = maps.find('\n');
    const std::string_view line = maps.substr(0, newline);
    if (const auto range = anonymousMapping(line)) ranges.push_back(*range);
    if (newline == std::string_view::npos) break;
    maps.remove_prefix(newline + 1);
  }
  return ranges;
}

std::vector<AddressRange> rangesNotIn(const std::vector<AddressRange>& now,
                                      const std::vector<AddressRange>& before) {
  // With the old ranges in ascending order, one upward pass of `from` finds every gap: 10-50 less
  // 20-30 and 40-60 gives 10-20, then 30-40, and `from` ends at 60, past the range.
  std::vector<AddressRange> sorted = before;
  std::sort(sorted.begin(), sorted.end(),
            [](const AddressRange& a, const AddressRange& b) { return a.begin < b.begin; });
  std::vector<AddressRange> parts;
  for (const AddressRange& range : now) {
    std::uintptr_t from = range.begin;
    for (const AddressRange& old : sorted) {
      if (old.end <= from || old.begin >= range.end) continue;
      if (old.begin > from) parts.push_back({from, old.begin});
      from = std::max(from, old.end);
    }
    if (from < range.end) parts.push_back({from, range.end});
  }
  return parts;
}

std::size_t releaseZeroPages(AddressRange range, std::size_t pageSize) {
  std::size_t released = 0;
  std::uintptr_t zerosFrom = range.begin;  // the first of the pages of zeros just seen
  for (std::uintptr_t page = range.begin; page < range.end; page += pageSize) {
    if (isZeroPage(reinterpret_cast<const unsigned char*>(page), pageSize)) continue;
    // A page with data closes the run of zeros before it, which goes back in one call. For pages
    // zero, zero, data, zero, this releases the first two and the final return the fourth; between
    // neighbouring data pages the run is empty and counts 0.
    released += giveBack(zerosFrom, page);
    zerosFrom = page + pageSize;
  }
  return released + giveBack(zerosFrom, range.end);
}

int threadsOfProcess() {
  const auto status = readProcFile("/proc/self/status");
  if (!status) return 0;
  // The leading newline ties the match to the start of a line.
  constexpr std::string_view kKey = "\nThreads:";
  const auto at = status->find(kKey);
  if (at == std::string::npos) return 0;
  const char* digits = status->data() + at + kKey.size();
  const char* end = status->data() + status->size();
  while (digits < end && (*digits == ' ' || *digits == '\t')) ++digits;
  int threads = 0;
  if (std::from_chars(digits, end, threads).ec != std::errc{}) return 0;
  return threads;
}

std::size_t releaseZeroPagesMappedBy(const std::function<void()>& allocate) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's allocator keeps poisoned bytes around each block, which reading the
  // pages would report.
  allocate();
  return 0;
#else
  const auto before = threadsOfProcess() == 1 ? readAnonymousMappings() : std::nullopt;
  allocate();
  // Checked again because the callback may itself have started threads.
  if (!before || threadsOfProcess() != 1) return 0;
  const auto now = readAnonymousMappings();
  if (!now) return 0;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return 0;
  // The calling thread's stack is written below this frame as the pages are given back.
  const int onTheStack = 0;
  const auto stack = reinterpret_cast<std::uintptr_t>(&onTheStack);
  std::vector<AddressRange> mapped = *now;
  // A stack that the maps list without a name would pass as anonymous memory, so the mapping
  // holding this local is dropped whole.
  std::erase_if(mapped, [stack](const AddressRange& r) { return contains(r, stack); });
  std::size_t released = 0;
  for (const AddressRange& range : rangesNotIn(mapped, *before)) {
    released += releaseZeroPages(range, static_cast<std::size_t>(pageSize));
  }
  return released;
#endif
}

}  // namespace tarvolk
