// chtbcn: publishes whether the sysop is available for chat as two bulletins.
#include "bulletin/run_sequence.h"
#include "runtime/termination.h"
#ifdef _WIN32
#include "runtime/host/windows/windows_platform.h"
using SystemPlatform = chtbcn::host::WindowsPlatform;
#else
#include "runtime/host/posix/posix_platform.h"
using SystemPlatform = chtbcn::host::PosixPlatform;
#endif

int main() {
  SystemPlatform platform;
  const chtbcn::ProgramInfo program{chtbcn::bulletin::kModuleName, chtbcn::bulletin::kStringBudget};
  chtbcn::RunProgram(platform, program, chtbcn::bulletin::RunSequence);
}
