// chtbcn: publishes whether the sysop is available for chat as two bulletins.
#include "bulletin/run_sequence.h"
#include "runtime/host/host_platform.h"
#include "runtime/termination.h"

int main() {
  chtbcn::host::HostPlatform platform;
  const chtbcn::ProgramInfo program{chtbcn::bulletin::kModuleName, chtbcn::bulletin::kStringBudget};
  chtbcn::RunProgram(platform, program, chtbcn::bulletin::RunSequence);
}
