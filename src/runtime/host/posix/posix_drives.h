// The drive table of the POSIX host. Without a mapping there is one drive, C:,
// whose root is the host's root. A sysop whose BBS tree lives in a DOS
// emulator's drive folders maps letters to host folders instead, with
// CHTBCN_DRIVE_<L>=<folder> or the mount lines of the DOSBox configuration named
// by CHTBCN_DOSBOX_CONF (a variable wins for its letter); then exactly the
// mapped letters exist.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "runtime/host/dosbox_mounts.h"
#include "runtime/platform.h"

namespace chtbcn::host {

struct PosixDrive {
  std::string folder;     // the host folder as the mapping names it
  std::string root;       // its real path; empty while the drive is not ready
  std::string origin;     // where the mapping comes from: "CHTBCN_DRIVE_D", "dosbox.conf line 9"
  std::string not_ready;  // why the folder cannot serve as a drive
  bool read_only = false; // a CD-ROM or -ro: creates and opens for writing are refused
  bool dosbox_writes = false;  // -ro, which DOSBox 0.74-3 itself ignores: its DOS programs still write there
  // Mounted by the DOSBox configuration (and by no variable): a name with a `~`
  // is the entry DOSBox gives that name before any entry of that exact name.
  bool dosbox_names = false;

  // "read-only" and, for -ro, what DOSBox itself does there.
  std::string ReadOnlyWords() const;
};

class PosixDrives {
 public:
  // No mapping: C: at the host root, the current drive.
  PosixDrives();

  // Does `environment` (NAME=value strings, ended by a null pointer, as
  // `environ`) hold a variable of the drive table (CHTBCN_DRIVE_..., CHTBCN_DOSBOX_CONF)?
  // Without one the table is the one that the constructor makes.
  static bool Mentioned(const char* const* environment);
  // The table that `environment` asks for. Asks the host nothing when no
  // variable maps a drive.
  static PosixDrives FromEnvironment(const char* const* environment);
  // The same with the working directory given (a real path), or nothing when
  // it cannot be had.
  static PosixDrives Build(const char* const* environment, const std::optional<std::string>& working_directory);

  bool mapped() const { return mapped_; }
  char current() const { return current_; }
  // The drive of `letter` (either case), or nothing for a letter that is not there.
  const PosixDrive* Find(char letter) const;
  // Why the run cannot go on with this table, if it cannot.
  const std::optional<StartupProblem>& problem() const { return problem_; }
  // What the sysop should know although the run goes on: skipped mount lines,
  // variables that are not read.
  const std::vector<DriveNote>& notes() const { return notes_; }

  // The current directory of `letter` as DOS gives it ("BBS\NODE1", "" for the
  // root), `working_directory` being the process's: the current drive's is the
  // working directory below its root, every other drive's its root.
  std::optional<std::string> CurrentDirectory(char letter, const std::string& working_directory) const;

  // The drives as the sysop should read them: "C: /srv/c, D: /srv/d (not ready)".
  std::string Listing() const;
  // Why there is no drive `letter`, with the drives there are.
  std::string Absent(char letter) const;

  // A drive that cannot serve an open of `full_name`: ENOMEDIUM when its folder
  // is not ready, EACCES for a create or an open for writing on a read-only
  // drive, with the words for the sysop in `why`; 0 when the drive can serve it.
  int Refusal(const std::string& full_name, bool writing, std::string* why = nullptr) const;

 private:
  std::array<std::optional<PosixDrive>, 26> drives_{};
  char current_ = 'C';
  bool mapped_ = false;
  std::optional<StartupProblem> problem_;
  std::vector<DriveNote> notes_;
};

// One line for the sysop on standard error: "chtbcn: " and `text`.
void TellSysop(const std::string& text);

}  // namespace chtbcn::host
