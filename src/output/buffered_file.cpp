/*
 * Gathers small appends in buffer_ and passes them to the file as full blocks, plus a shorter last
 * one when the file ends. Once failure_ is set, appends and flushes do nothing until create starts
 * afresh.
 */
#include "output/buffered_file.hpp"

#include <algorithm>
#include <cassert>

namespace tarvolk {

BufferedFile::BufferedFile(FileCalls calls, std::size_t capacity)
    : file_(calls), capacity_(capacity) {
  assert(capacity > 0 && "a buffer needs room");
}

std::optional<StoreFailure> BufferedFile::create(const char* name) {
  buffer_.clear();
  buffer_.reserve(capacity_);
  failure_ = file_.create(name);
  return failure_;
}

void BufferedFile::append(std::string_view bytes) {
  if (failure_) return;
  assert(file_.isOpen() && "append to a file that is not open");
  // With a capacity of 8 and 6 bytes held, 5 more go in as 2, a flush, then 3.
  while (!bytes.empty() && !failure_) {
    const std::size_t n = std::min(bytes.size(), capacity_ - buffer_.size());
    buffer_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (buffer_.size() == capacity_) flush();
  }
}

void BufferedFile::flush() {
  if (failure_ || buffer_.empty()) return;
  failure_ = file_.write(buffer_);
  // Emptied even after a failed write, which is not tried again.
  buffer_.clear();
}

std::optional<StoreFailure> BufferedFile::close() {
  flush();
  if (!failure_) failure_ = file_.close();
  return failure_;
}

std::optional<StoreFailure> BufferedFile::commit() {
  flush();
  if (!failure_) failure_ = file_.commit();
  buffer_.clear();
  return failure_;
}

void BufferedFile::discard() {
  file_.discard();
  buffer_.clear();
}

}  // namespace tarvolk
