// Writes N bytes of fixed 256-byte frames to standard output: the pure-copy
// baseline.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Parses a byte count, tiles one frame through a larger buffer, and passes each full buffer, then
// any partial rest, to write_all.
constexpr std::size_t kFrameSize = 256;
constexpr std::size_t kBufferSize = 64 * 1024;  // a whole number of frames

unsigned char frame[kFrameSize];
unsigned char buffer[kBufferSize];

// Writes all `size` bytes, retrying after interruptions and short writes.
bool write_all(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: copy_baseline BYTES\n");
    return 2;
  }
  char* end = nullptr;
  // strtoull reports overflow through errno and leaves it alone on success, so a stale value would
  // reject a good count.
  errno = 0;
  const unsigned long long total = std::strtoull(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0' || argv[1][0] == '-') {
    std::fprintf(stderr, "copy_baseline: not a byte count: %s\n", argv[1]);
    return 2;
  }

  for (std::size_t i = 0; i < kFrameSize; ++i) {
    frame[i] = static_cast<unsigned char>(i);
  }

  unsigned long long remaining = total;
  std::size_t used = 0;
  while (remaining > 0) {
    // Only the last piece can be short: a total of 600 is copied as 256, 256 and 88.
    const std::size_t take = remaining < kFrameSize
                                 ? static_cast<std::size_t>(remaining)
                                 : kFrameSize;
    std::memcpy(buffer + used, frame, take);
    used += take;
    remaining -= take;
    // Equality is enough: 256 whole frames land exactly on 65536, and a short piece ends the loop,
    // so no copy runs past the buffer.
    if (used == kBufferSize) {
      if (!write_all(buffer, used)) {
        std::perror("copy_baseline: write");
        return 1;
      }
      used = 0;
    }
  }
  // Nothing is left here when the total is zero or a multiple of 65536.
  if (used > 0 && !write_all(buffer, used)) {
    std::perror("copy_baseline: write");
    return 1;
  }
  return 0;
}
