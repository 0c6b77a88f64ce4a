#include "runtime/host/posix/posix_platform.h"

#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/host/posix/posix_file_facts.h"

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
  return files_.drives().problem();  // its detail goes into the start-up failure's line
}

void PosixPlatform::ReadDriveTable() {
  drives_loaded_ = true;
  files_.UseDrives(PosixDrives::FromEnvironment(environ));
  for (const std::string& note : files_.drives().notes()) TellSysop(note);
}

std::optional<HostFileFacts> PosixPlatform::InspectFile(const std::string& full_name) {
  LoadDrives();
  return InspectHostFile(full_name, files_.drives());
}

HostDriveTable PosixPlatform::DriveTable() {
  LoadDrives();
  const PosixDrives& drives = files_.drives();
  HostDriveTable table;
  table.mapped = drives.mapped();
  table.notes = drives.notes();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const PosixDrive* drive = drives.Find(letter);
    if (drive == nullptr) continue;
    const std::string state = !drive->not_ready.empty() ? "not ready: " + drive->not_ready
                              : drive->read_only        ? "read-only"
                                                        : "";
    table.drives.push_back(HostDrive{letter, drive->root.empty() ? drive->folder : drive->root, drive->origin, state});
  }
  return table;
}

bool PosixPlatform::StandardErrorIsConsole() { return ::isatty(2) && ::tcgetsid(2) != -1; }

void PosixPlatform::WriteStandardError(std::string_view text) {
  FlushConsoleOutput();  // in the order written, when both go to one place
  (void)WriteAll(2, text.data(), text.size());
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
