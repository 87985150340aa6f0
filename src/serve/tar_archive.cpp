#include "serve/tar_archive.hpp"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "core/path_text.hpp"

namespace tarvolk {

namespace {

constexpr std::size_t kBlock = 512;

std::size_t padded(std::size_t size) {
  return (size + kBlock - 1) / kBlock * kBlock;
}

// An octal field of `width` bytes: width - 1 digits and a terminating NUL.
void putOctal(char* field, std::size_t width, unsigned long long value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
}

}  // namespace

std::size_t tarEntrySize(std::size_t contentSize) {
  return kBlock + padded(contentSize);
}

std::string_view tarEntryName(std::string_view path) {
  const std::string_view base = baseName(path);
  return base == "." || base == ".." ? std::string_view() : base;
}

void appendTarEntry(std::string& archive, std::string_view name, std::string_view content) {
  assert(!name.empty() && name.size() < 100 && "a tar name of 1 to 99 characters");
  assert(name.find('/') == std::string_view::npos && "a tar entry's name without folders");
  assert(content.size() < (1ULL << 33) && "a tar entry below 8 GiB");
  char header[kBlock] = {};
  std::memcpy(header, name.data(), name.size());
  putOctal(header + 100, 8, 0644);             // mode
  putOctal(header + 108, 8, 0);                // owner
  putOctal(header + 116, 8, 0);                // group
  putOctal(header + 124, 12, content.size());  // size
  putOctal(header + 136, 12, 0);               // modification time
  header[156] = '0';                           // a regular file
  std::memcpy(header + 257, "ustar", 6);       // magic, with its NUL
  std::memcpy(header + 263, "00", 2);          // version
  // The checksum is taken with its own field as blanks.
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  std::snprintf(header + 148, 8, "%06o", sum);
  archive.append(header, kBlock);
  archive.append(content);
  archive.append(padded(content.size()) - content.size(), '\0');
}

void appendTarEnd(std::string& archive) {
  archive.append(kTarEndSize, '\0');
}

}  // namespace tarvolk
