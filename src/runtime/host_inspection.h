// What only the check of a tree asks of a host: the facts of a file, the drive
// table, how an output would be written, and what a request that writes would
// get, all found without writing, creating, changing or removing anything. A
// run never asks these; the dry-run platform takes them beside the host's DOS
// services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform.h"

namespace chtbcn {

// How an output file that a run is about to write will be written.
enum class OutputPlan : uint8_t {
  kReplacedWhole,      // a new file takes the old one's place at the close; a missing file appears then
  kInPlaceDevice,      // a character device: written as it stands
  kInPlaceHardLinks,   // the file has more than one name, and the other names must see the new text
  kInPlaceOwner,       // the old file's owner or group cannot be given to a new file
  kInPlaceDirectory,   // the directory takes no new file (the file itself may still be writable)
  kInPlaceAttributes,  // extended attributes that a new file would lack
  kInPlaceAccessList,  // an access-control list that a new file in the same directory would not get
  kInPlaceMountPoint,  // the file is a mount point of its own (a bind-mounted file): no file can take its place
  kInPlaceAppendOnly,  // the directory is append-only: it takes new names but gives none up
  kInPlaceNamesTaken,  // the temporary names that a replacement needs are taken by files that are not the run's
  kInPlaceHost,        // this host writes every output file in place
  kRefused,            // an output open would be refused: it fails as it always has
  // Replaced whole, unless the names that the run's process id chooses are
  // taken when it runs; then it is written in place. Only the run can know.
  kDependsOnProcessId,
};

// What the host knows of a file by its full name, found by the same lookup as an
// open and without opening it for anything but reading.
struct HostFileFacts {
  std::string unavailable;      // not empty: its drive cannot serve it, and why; nothing else is known
  std::string path;             // the host path (of a missing file: where it would be created)
  bool lookup_stopped = false;  // `path` is the folder where the lookup stopped
  // A part of the name was found as the short name that DOSBox shows for a host
  // name (CHATBU~1.BBS for chatbulletin.bbs): `path` is the host file it stands for.
  bool dosbox_short_name = false;
  bool exists = false;
  bool directory = false;
  bool character_device = false;  // NUL, CON, or a host device such as /dev/null
  uint64_t size = 0;
  // Host paths of the other entries of its folder whose names differ from the
  // one found (or to be created) only in letter case, in byte order.
  std::vector<std::string> case_twins;
};

// The host's drive letters, for the check of a tree.
struct HostDrive {
  char letter = 'C';
  std::string folder;  // the host folder of its root
  std::string origin;  // where the mapping comes from ("CHTBCN_DRIVE_D", "dosbox.conf line 9")
  std::string state;   // empty when it serves; else why not, or "read-only"
};
struct HostDriveTable {
  bool mapped = false;  // false: the host's own drives, no mapping asked for
  std::vector<HostDrive> drives;
  std::vector<std::string> notes;  // what the mapping skipped or did not read
};

// A character device, as far as the host can tell what writing to it does.
enum class DeviceKind : uint8_t {
  kNone,   // not a character device
  kNull,   // takes every byte
  kFull,   // takes no byte: a write reports a full device
  kOther,  // written to the device: the outcome is the device's
};

// What the host would answer an open for writing or a create, found without
// either: the result as the request itself would give it (with the extended
// error and the host's words), what the file is, and what the host cannot know
// without writing.
struct WritePrediction {
  DosResult result;
  uint16_t extended = 0;
  HostRequestDetail detail;
  DeviceKind device = DeviceKind::kNone;
  // What a write to the file would give, where the host knows it in advance
  // (a full device): its result and words.
  std::optional<DosResult> write;
  HostRequestDetail write_detail;
  // Not empty: what could still make the request fail that the host cannot tell
  // without making it ("the folder /srv/bbs has no room for a new entry").
  std::string unless;
};

class HostInspection {
 public:
  virtual ~HostInspection() = default;

  // What the host knows of `full_name`, by the lookup that an open would make;
  // nothing for a drive that does not exist.
  virtual std::optional<HostFileFacts> InspectFile(const std::string& full_name) = 0;
  // The drive letters and where they lead.
  virtual HostDriveTable DriveTable() = 0;
  // How an output open of `full_name` would write it. It can only foresee what
  // the host lets it see.
  virtual OutputPlan PlanOutput(const std::string& full_name) = 0;
  // An open of `full_name` with write or read/write access, and the create of
  // a missing `full_name`, as the host would answer them.
  virtual WritePrediction PredictOpen(const std::string& full_name, Access access) = 0;
  virtual WritePrediction PredictCreate(const std::string& full_name) = 0;
  // The most bytes that a file of the run may hold; nothing without a limit.
  virtual std::optional<uint64_t> FileSizeLimit() { return std::nullopt; }
  // What a write to a new file for `full_name` (a replacement, or a file
  // created) would give where the host knows in advance that it takes nothing:
  // a file system with no block free to the run. Nothing where it cannot know
  // (a quota, a disk with some room left).
  virtual std::optional<WritePrediction> NewFileWrite(const std::string& /*full_name*/) { return std::nullopt; }
  // A write that stops at the file-size limit, as the host answers it.
  virtual DosResult LimitedWrite(uint32_t taken) { return DosResult::Success(taken); }
};

}  // namespace chtbcn
