#include "runtime/host/host_platform.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace chtbcn::host {

HostPlatform::HostPlatform() {
  // A closed pipe on standard output loses bytes; it does not end the run.
  ::signal(SIGPIPE, SIG_IGN);
  // While the run has the console, keys typed are neither echoed nor lost.
  if (IsControllingTerminal(0) || IsControllingTerminal(1)) terminal_.HoldConsole();
}

bool HostPlatform::ReserveMemory(std::size_t bytes) {
  void* block = std::malloc(bytes);
  std::free(block);
  return block != nullptr;
}

void HostPlatform::DiskReset() { ::sync(); }

void HostPlatform::DirectConsoleOutput(uint8_t byte) {
  while (::write(1, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace chtbcn::host
