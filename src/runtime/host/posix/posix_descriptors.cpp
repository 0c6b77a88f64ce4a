#include "runtime/host/posix/posix_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace chtbcn::host {

unsigned HoldStandardDescriptors() {
  // One request tells all three: a closed descriptor polls as invalid.
  struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (::poll(standard, 3, 0) < 0) return 0;
  unsigned closed = 0;
  for (int fd = 0; fd < 3; ++fd) {
    if ((standard[fd].revents & POLLNVAL) == 0) continue;
    closed |= 1u << fd;
    int held = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (held < 0) held = ::open("/", O_RDONLY | O_DIRECTORY);
    if (held < 0) continue;
    // The lowest free descriptor is this one, as those below are open.
    if (held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  return closed;
}

}  // namespace chtbcn::host
