#include "runtime/host/posix/posix_platform.h"

#include "runtime/host/posix/posix_descriptors.h"

#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "runtime/host/posix/posix_file_facts.h"
#include "runtime/host/posix/posix_journal.h"

extern char** environ;

namespace chtbcn::host {

PosixPlatform::PosixPlatform() {
  standard_output_closed_ = (HoldStandardDescriptors() & (1u << dos::kStandardOutput)) != 0;
  PosixTerminal::IgnoreHangupOfUnusedTerminal();
  // A closed pipe on standard output loses bytes; it does not end the run.
  ::signal(SIGPIPE, SIG_IGN);
  // A file-size limit stops a write short, as a full disk does; it does not end the run.
  ::signal(SIGXFSZ, SIG_IGN);
}

bool PosixPlatform::StandardConsole(uint16_t handle) {
  int8_t& known = console_[handle == dos::kStandardInput ? 0 : 1];
  if (known < 0) known = files_.IsConsole(handle) && PosixTerminal::InForeground(handle);
  return known != 0;
}

// A question only: the terminal's modes and the signals' dispositions are left
// as they are until the run takes the console.
DosResult PosixPlatform::DeviceInformation(uint16_t handle) {
  DosResult info = files_.DeviceInformation(handle);
  if (handle > dos::kStandardOutput || !info.ok() || !dos::IsConsoleDevice(info.value)) return info;
  Described& described = described_[handle == dos::kStandardInput ? 0 : 1];
  described = Described::kConsole;
  if (!StandardConsole(handle)) {
    // The controlling terminal of a run in the background: a character device
    // like any other.
    described = Described::kBackgroundTerminal;
    info.value &= ~static_cast<uint32_t>(dos::kDeviceConsoleInput | dos::kDeviceConsoleOutput);
  }
  return info;
}

void PosixPlatform::TakeConsole() {
  bool held = false;
  for (const Described described : described_) {
    held = held || described == Described::kConsole;
    // The terminal of a run in the background never stops the run.
    if (described == Described::kBackgroundTerminal) PosixTerminal::IgnoreJobControl();
  }
  // From here, while the run has the console, keys typed are neither echoed
  // nor lost.
  if (held) terminal_.HoldConsole();
}

std::optional<HostLookup> PosixPlatform::OutputPlace(const std::string& full_name, int* refused) {
  LoadDrives();
  // A drive that refuses writing makes no new file either.
  *refused = files_.drives().Refusal(full_name, true);
  if (*refused != 0) return std::nullopt;
  std::optional<HostLookup> where = files_.HostPathOf(full_name);
  // A new file that would move a short name of DOSBox's is refused as Create refuses it.
  if (where && !where->exists && !where->moves_short_name.empty()) {
    *refused = EACCES;
    return std::nullopt;
  }
  if (where && (where->exists || where->parent_exists)) return where;
  *refused = ENOENT;
  return std::nullopt;
}

DosResult PosixPlatform::CreateReplacement(const std::string& full_name) {
  LoadDrives();
  TellNotes(full_name[0]);
  int refused = 0;
  const std::optional<HostLookup> where = OutputPlace(full_name, &refused);
  if (!where) return files_.Refuse(refused, Operation::kCreate);
  return replacements_.Create(*where, files_);
}

OutputPlan PosixPlatform::PlanOutput(const std::string& full_name) {
  int refused = 0;
  const std::optional<HostLookup> where = OutputPlace(full_name, &refused);
  if (!where) return OutputPlan::kRefused;
  if (where->device != DosDevice::kNone) return OutputPlan::kInPlaceDevice;  // NUL has no host path to examine
  return replacements_.Plan(*where);
}

std::optional<WritePrediction> PosixPlatform::NewFileWrite(const std::string& full_name) {
  int refused = 0;
  const std::optional<HostLookup> where = OutputPlace(full_name, &refused);
  if (!where || where->device != DosDevice::kNone) return std::nullopt;
  return files_.NoBlockFree(FolderOf(Examine(where->path).target), where->path);
}

namespace {

// Is the last part of a full name the DOS device CON (with any extension)?
bool NamesConsoleDevice(const std::string& full_name) {
  return DosDeviceOf(full_name.substr(full_name.find_last_of("\\/:") + 1)) == DosDevice::kConsole;
}

}  // namespace

DosResult PosixPlatform::Open(const std::string& full_name, Access access) {
  LoadDrives();
  TellNotes(full_name[0]);
  const DosResult opened = files_.Open(full_name, access);
  if (opened.ok() && NamesConsoleDevice(full_name)) {
    console_device_handle_ = opened.value;
    console_device_in_background_ = -1;
  }
  return opened;
}

// Whether the run is in the background of its terminal is asked at the
// handle's first read or write, not at its open: an open asks, a read or a
// write uses.
bool PosixPlatform::ConsoleDeviceInBackground(uint16_t handle) {
  if (handle != console_device_handle_) return false;
  if (console_device_in_background_ < 0) {
    console_device_in_background_ = terminal_.InForegroundOfTerminal() ? 0 : 1;
    if (console_device_in_background_ == 1) PosixTerminal::IgnoreJobControl();
  }
  return console_device_in_background_ == 1;
}

VideoState PosixPlatform::GetVideoState() { return terminal_.GetVideoState(StandardConsole(dos::kStandardOutput)); }

void PosixPlatform::PlainScreenOutput(uint8_t byte) {
  FlushConsoleOutput();
  if (terminal_.TakesPlainText()) {
    terminal_.PlainText(byte);
  } else {
    (void)files_.Write(dos::kStandardOutput, &byte, 1);  // a lost byte is lost
  }
}

// The string store lives on the heap: it can be had when the data limit allows it.
bool PosixPlatform::ReserveMemory(std::size_t bytes) {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || bytes <= limit.rlim_cur;
}

void PosixPlatform::Terminate(uint8_t exit_code) {
  FlushConsoleOutput();
  terminal_.Finish();
  terminal_.Restore();
  ::_exit(exit_code);
}

std::optional<StartupProblem> PosixPlatform::HostStartupProblem() {
  LoadDrives();
  std::optional<StartupProblem> problem = files_.drives().problem();
  if (!problem) problem = files_.WorkingDirectoryProblem();
  return problem;  // its detail goes into the start-up failure's line
}

void PosixPlatform::ReadDriveTable() {
  drives_loaded_ = true;
  if (!PosixDrives::Mentioned(environ)) return;  // the host's own table stands: C: at its root
  files_.UseDrives(PosixDrives::FromEnvironment(environ));
  untold_notes_ = files_.drives().notes();
}

void PosixPlatform::TellNotesNow(char letter) {
  const char drive = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  std::erase_if(untold_notes_, [&](const DriveNote& note) {
    if (drive != 0 && note.letter != drive) return false;
    TellSysop(note.text);
    return true;
  });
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
  for (const DriveNote& note : drives.notes()) table.notes.push_back(note.text);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const PosixDrive* drive = drives.Find(letter);
    if (drive == nullptr) continue;
    const std::string state = !drive->not_ready.empty() ? "not ready: " + drive->not_ready
                              : drive->read_only        ? drive->ReadOnlyWords()
                                                        : "";
    table.drives.push_back(HostDrive{letter, drive->root.empty() ? drive->folder : drive->root, drive->origin, state});
  }
  return table;
}

std::optional<uint64_t> PosixPlatform::FileSizeLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<uint64_t>(limit.rlim_cur);
}

DosResult PosixPlatform::WriteStandardOutputText(std::string_view text) {
  // A standard output closed at the start takes nothing, as a full one: the
  // null device held in its place is no reader.
  if (standard_output_closed_ && !text.empty()) return files_.Refuse(EBADF, Operation::kWrite);
  return Platform::WriteStandardOutputText(text);
}

bool PosixPlatform::StandardErrorIsConsole() { return ::isatty(2) && ::tcgetsid(2) != -1; }

void PosixPlatform::WriteStandardError(std::string_view text) {
  FlushConsoleOutput();  // in the order written, when both go to one place
  TellNotes(0);
  // In the journal a failure's line is at priority err, as `journalctl -p err` shows.
  if (IsJournalStream(2, std::getenv("JOURNAL_STREAM"))) {
    const std::string line = AtErrorPriority(text);
    (void)WriteAll(2, line.data(), line.size());
    return;
  }
  (void)WriteAll(2, text.data(), text.size());
}


// The run's own files only: never the other programs' (no sync, no syncfs).
void PosixPlatform::DiskReset() { files_.FlushOwnFiles(); }

void PosixPlatform::DirectConsoleOutput(uint8_t byte) {
  if (console_output_size_ == sizeof console_output_) FlushConsoleOutput();
  console_output_[console_output_size_++] = byte;
}

void PosixPlatform::FlushConsoleOutput() {
  if (console_output_size_ == 0) return;
  // Standard output that takes no more loses the bytes, as any failed write's.
  (void)WriteAll(1, console_output_, console_output_size_);
  if (console_[1] == 1) terminal_.FollowStandardOutput(console_output_, console_output_size_);
  console_output_size_ = 0;
}

}  // namespace chtbcn::host
