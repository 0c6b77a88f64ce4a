#include "runtime/host/posix/posix_platform.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace chtbcn::host {

PosixPlatform::PosixPlatform() {
  // A closed pipe on standard output loses bytes; it does not end the run.
  ::signal(SIGPIPE, SIG_IGN);
}

DosResult PosixPlatform::DeviceInformation(uint16_t handle) {
  const DosResult info = files_.DeviceInformation(handle);
  // From console detection on, while the run has the console, keys typed are
  // neither echoed nor lost.
  if (handle <= dos::kStandardOutput && (info.value & dos::kDeviceConsoleOutput) != 0) terminal_.HoldConsole();
  return info;
}

DosResult PosixPlatform::CreateReplacement(const std::string& full_name) {
  LoadDrives();
  // A drive that refuses writing makes no new file either.
  if (const int refused = files_.drives().Refusal(full_name, true)) return files_.Refuse(refused, Operation::kCreate);
  const std::optional<HostLookup> where = files_.HostPathOf(full_name);
  if (!where || (!where->exists && !where->parent_exists)) return files_.Refuse(ENOENT, Operation::kCreate);
  return replacements_.Create(*where, files_);
}

OutputPlan PosixPlatform::PlanOutput(const std::string& full_name) {
  LoadDrives();
  if (files_.drives().Refusal(full_name, true) != 0) return OutputPlan::kRefused;
  const std::optional<HostLookup> where = files_.HostPathOf(full_name);
  if (!where || (!where->exists && !where->parent_exists)) return OutputPlan::kRefused;
  return replacements_.Plan(*where);
}

VideoState PosixPlatform::GetVideoState() {
  return terminal_.GetVideoState(files_.IsConsole(dos::kStandardOutput));
}

// The string store lives on the heap: it can be had when the data limit allows it.
bool PosixPlatform::ReserveMemory(std::size_t bytes) {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || bytes <= limit.rlim_cur;
}

void PosixPlatform::Terminate(uint8_t exit_code) {
  FlushConsoleOutput();
  terminal_.Restore();
  ::_exit(exit_code);
}

std::optional<StartupProblem> PosixPlatform::HostStartupProblem() {
  LoadDrives();
  const std::optional<StartupProblem>& problem = files_.drives().problem();
  if (problem) TellSysop(problem->detail);
  return problem;
}

void PosixPlatform::ReadDriveTable() {
  drives_loaded_ = true;
  files_.UseDrives(PosixDrives::FromEnvironment(environ));
  for (const std::string& note : files_.drives().notes()) TellSysop(note);
}

void PosixPlatform::DiskReset() { ::sync(); }

void PosixPlatform::DirectConsoleOutput(uint8_t byte) {
  if (console_output_size_ == sizeof console_output_) FlushConsoleOutput();
  console_output_[console_output_size_++] = byte;
}

void PosixPlatform::FlushConsoleOutput() {
  // Standard output that takes no more loses the bytes, as any failed write's.
  (void)WriteAll(1, console_output_, console_output_size_);
  console_output_size_ = 0;
}

}  // namespace chtbcn::host
