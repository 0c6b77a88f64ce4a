#include "runtime/file_channels.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/errors.h"

namespace chtbcn {
namespace {

constexpr std::size_t kDefaultBlock = 512;  // an output channel's buffer, and the block it writes
// A replacement's buffer grows by whole pages, so that the next bulletin, a few
// bytes longer as a rule, fits in the buffer the last one leaves.
constexpr std::size_t kGrowthUnit = 4096;

int16_t DefaultRecordLength(FileMode mode) { return mode == FileMode::kRandom ? 128 : kDefaultBlock; }

}  // namespace

// Failures as error numbers.

bool FileChannels::SharingConflict() {
  if (platform_.Version().major < 3) return false;
  const uint16_t extended = platform_.ExtendedError();
  return extended == dos::kSharingViolation || extended == dos::kLockViolation;
}

uint8_t FileChannels::DeviceError(const DeviceFailure& failure) {
  if (failure.kind == DeviceFailureKind::kWriteProtected) platform_.DiskReset();
  return ErrorForDeviceFailure(failure);
}

void FileChannels::RaiseDeviceFailure(const DosResult& result) {
  Heard(result);
  Raise(DeviceError(result.failure));
}

uint8_t FileChannels::ErrorOf(const DosResult& result, bool character_device) {
  Heard(result);
  if (result.failure.kind != DeviceFailureKind::kNone) return DeviceError(result.failure);
  if (character_device) return err::kDeviceIoError;
  return SharingConflict() ? err::kPermissionDenied : err::kPathFileAccessError;
}

void FileChannels::RaiseRefusal(const DosResult& result, bool character_device) {
  Raise(ErrorOf(result, character_device));
}

// Open.

void FileChannels::Open(std::string_view name, int16_t number, int16_t record_length, FileMode mode) {
  failure_heard_ = false;
  subject_number_ = 0;
  subject_.name.assign(name);
  subject_.full = false;
  subject_.on_host = false;
  subject_.host_path.clear();
  if (name.empty()) Raise(err::kBadFileNameOrNumber);
  drive_without_directory_ = 0;
  const ClassifiedName classified = ClassifyName(name, platform_, &drive_without_directory_);
  subject_.full = true;
  if (classified.device == Device::kNone) subject_.name = classified.full_name;
  if (!Valid(number)) Raise(err::kBadFileNameOrNumber);
  if (channels_[number]) Raise(err::kFileAlreadyOpen);
  if (record_length != kDefaultRecordLength && record_length < 1) Raise(err::kIllegalFunctionCall);
  if (classified.device != Device::kNone) return OpenDevice(classified, number, mode);
  subject_.on_host = true;
  OpenDisk(classified.full_name, number, record_length, mode);
}

// One open of the existing file and, on failure, the rows of the error table.
uint16_t FileChannels::OpenDiskHandle(const std::string& full_name, FileMode mode, Access access,
                                      bool after_create, bool* replacement) {
  const bool output = mode == FileMode::kOutput;
  const DosResult opened = platform_.Open(full_name, access);
  if (opened.failure.kind != DeviceFailureKind::kNone) RaiseDeviceFailure(opened);
  if (opened.ok()) {
    if (opened.detail != nullptr) opened_path_ = opened.detail->path;
    return static_cast<uint16_t>(opened.value);
  }
  Heard(opened);

  const uint16_t code = opened.error;
  if (mode == FileMode::kInput) {
    if (code == dos::kPathNotFound) Raise(err::kPathNotFound);
    if (code == dos::kAccessDenied) Raise(SharingConflict() ? err::kPermissionDenied : err::kPathFileAccessError);
    Raise(err::kFileNotFound);
  }
  if (code == dos::kPathNotFound) {
    // The path was there a moment ago when the file was created.
    if (after_create) Raise(output ? err::kTooManyFiles : err::kPathFileAccessError);
    Raise(err::kPathNotFound);
  }
  if (code == dos::kAccessDenied) {
    if (mode == FileMode::kRandom && access == Access::kReadWrite) {
      return OpenDiskHandle(full_name, mode, Access::kWrite, after_create, replacement);
    }
    if (mode == FileMode::kRandom && access == Access::kWrite) {
      return OpenDiskHandle(full_name, mode, Access::kRead, after_create, replacement);
    }
    Raise(SharingConflict() ? err::kPermissionDenied : err::kPathFileAccessError);
  }
  if (code == dos::kFileNotFound) {
    if (after_create) Raise(err::kFileNotFound);
    if (output) {
      // A new bulletin appears only when it is whole; where the host cannot do
      // that, it is created empty and written in place.
      // Unless the host says more, the new file is where the open looked for it.
      std::string looked = opened.detail != nullptr && !opened.detail->lookup_stopped ? opened.detail->path : "";
      const DosResult replaced = platform_.CreateReplacement(full_name);
      if (replaced.ok()) {
        opened_path_ = replaced.detail != nullptr ? replaced.detail->path : std::move(looked);
        *replacement = true;
        return static_cast<uint16_t>(replaced.value);
      }
      if (replaced.failure.kind == DeviceFailureKind::kSharingViolation) RaiseDeviceFailure(replaced);
    }
    const DosResult created = platform_.Create(full_name);
    if (created.failure.kind != DeviceFailureKind::kNone) RaiseDeviceFailure(created);
    if (!created.ok()) {
      Heard(created);
      if (created.error == dos::kAccessDenied) {
        const bool no_room =
            platform_.Version().major < 3 || platform_.ExtendedError() == dos::kCannotMakeDirectoryEntry;
        Raise(no_room ? err::kTooManyFiles : err::kPathFileAccessError);
      }
      if (created.error == dos::kFileNotFound) Raise(err::kFileNotFound);
      Raise(output ? err::kTooManyFiles : err::kPathFileAccessError);
    }
    const DosResult closed = platform_.Close(static_cast<uint16_t>(created.value));
    if (closed.failure.kind != DeviceFailureKind::kNone) RaiseDeviceFailure(closed);
    Heard(closed);
    if (!closed.ok()) Raise(output ? err::kTooManyFiles : err::kPathFileAccessError);
    return OpenDiskHandle(full_name, mode, access, true, replacement);
  }
  Raise(output ? err::kTooManyFiles : err::kPathFileAccessError);
}

FileChannel* FileChannels::AddChannel(int16_t number, std::size_t buffer_size) {
  try {
    auto channel = std::make_unique<FileChannel>();
    // The buffer of a bulletin written before, whose memory the run has touched already.
    if (spare_buffer_.capacity() >= buffer_size) channel->buffer = std::move(spare_buffer_);
    channel->buffer.resize(buffer_size);
    FileChannel* added = channel.get();
    channels_[number] = std::move(channel);
    return added;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void FileChannels::OpenDisk(const std::string& full_name, int16_t number, int16_t record_length, FileMode mode) {
  if (record_length == kDefaultRecordLength) record_length = DefaultRecordLength(mode);
  if (mode == FileMode::kOutput) {
    for (const auto& channel : channels_) {
      if (channel && channel->kind == 0 && channel->full_name == full_name) Raise(err::kFileAlreadyOpen);
    }
  }
  const Access access = mode == FileMode::kInput    ? Access::kRead
                        : mode == FileMode::kOutput ? Access::kWrite
                                                    : Access::kReadWrite;
  bool replacement = false;
  opened_path_.clear();
  const uint16_t handle = OpenDiskHandle(full_name, mode, access, false, &replacement);

  // From here on a failure must not leave the handle behind.
  FileChannel* channel = AddChannel(number, mode == FileMode::kRandom ? 0 : static_cast<std::size_t>(record_length));
  if (channel == nullptr) GiveUp(number, handle, replacement, err::kOutOfMemory);
  channel->full_name = full_name;
  channel->host_path = std::move(opened_path_);
  channel->mode = mode;
  channel->handle = handle;
  channel->record_length = record_length;
  channel->replacement = replacement;
  if (replacement) return;  // a new disk file, made for this channel

  const DosResult info = platform_.DeviceInformation(handle);
  if (!info.ok()) GiveUp(number, handle, false, ErrorOf(info, false));
  if ((info.value & dos::kDeviceCharacter) != 0) {
    channel->character_device = true;
    const DosResult raw = platform_.SetRawMode(handle);
    if (!raw.ok()) GiveUp(number, handle, false, ErrorOf(raw, true));
    if (mode != FileMode::kRandom) channel->buffer.resize(1);
  } else if (mode == FileMode::kOutput) {
    // The open has shown that the run may write the file: the new text goes to
    // a replacement, and the handle of the old file is given up before it is
    // made (a run with one handle to spare replaces its bulletins too). Where
    // the host cannot replace the file, it is opened again and written in place
    // from its first write-out.
    const DosResult closed = platform_.Close(handle);
    if (!closed.ok()) {
      Release(number);
      Raise(ErrorOf(closed, false));
    }
    const DosResult replaced = platform_.CreateReplacement(full_name);
    if (replaced.ok()) {
      channel->handle = static_cast<uint16_t>(replaced.value);
      channel->replacement = true;
      return;
    }
    if (replaced.failure.kind == DeviceFailureKind::kSharingViolation) {
      Release(number);
      RaiseDeviceFailure(replaced);
    }
    const DosResult reopened = platform_.Open(full_name, access);
    if (reopened.failure.kind != DeviceFailureKind::kNone) {
      Release(number);
      RaiseDeviceFailure(reopened);
    }
    if (!reopened.ok()) {
      Heard(reopened);
      Release(number);
      Raise(ErrorOf(reopened, false));
    }
    channel->handle = static_cast<uint16_t>(reopened.value);
    channel->pending_truncation = true;
  }
}

void FileChannels::CloseHandle(uint16_t handle, bool replacement) {
  if (replacement) {
    (void)platform_.CloseReplacement(handle, OutputClose::kDiscard);
  } else {
    (void)platform_.Close(handle);
  }
}

void FileChannels::GiveUp(int16_t number, uint16_t handle, bool replacement, uint8_t error) {
  CloseHandle(handle, replacement);
  Release(number);
  Raise(error);
}

void FileChannels::OpenDevice(const ClassifiedName& name, int16_t number, FileMode mode) {
  switch (name.device) {
    case Device::kScrn:
      if (mode == FileMode::kInput) Raise(err::kBadFileMode);
      break;  // a random open of the screen is an output channel
    case Device::kCons:
      if (mode != FileMode::kOutput) Raise(err::kBadFileMode);
      break;
    case Device::kKybd:
      Raise(err::kBadFileMode);
    case Device::kPipe:
      Raise(err::kDeviceUnavailable);
    default:
      Raise(err::kBadFileName);  // the ports: the option text is never a valid list of settings
  }
  FileChannel* channel = AddChannel(number, 0);
  if (channel == nullptr) Raise(err::kOutOfMemory);
  channel->mode = FileMode::kOutput;
  channel->kind = static_cast<int8_t>(-static_cast<int>(name.device));
}

// Close.

void FileChannels::Close(int16_t number) {
  if (!Valid(number) || !channels_[number]) return;
  failure_heard_ = false;
  subject_number_ = 0;
  std::unique_ptr<FileChannel> channel = std::move(channels_[number]);  // released before any error is raised
  subject_ = SubjectOf(std::move(*channel));  // the names are not needed again

  if (channel->kind != 0) return;  // a device channel is only released

  uint8_t error = 0;
  bool short_write = false;
  if (channel->mode == FileMode::kOutput && !channel->character_device) error = WriteOut(*channel, &short_write);
  if (channel->buffer.capacity() > spare_buffer_.capacity()) spare_buffer_ = std::move(channel->buffer);
  if (short_write) Raise(error);  // the write-out closed the handle
  if (channel->replacement) {
    if (error != 0) {
      (void)platform_.CloseReplacement(channel->handle, OutputClose::kDiscard);
      Raise(error);
    }
    const DosResult committed = platform_.CloseReplacement(channel->handle, OutputClose::kCommit);
    if (committed.ok()) return;
    Heard(committed);
    Raise(committed.error == dos::kHandleDiskFull ? err::kDiskFull : ErrorOf(committed, false));
  }
  const DosResult closed = platform_.Close(channel->handle);
  if (error == 0 && !closed.ok()) error = ErrorOf(closed, channel->character_device);
  if (error != 0) Raise(error);
}

void FileChannels::CloseAll() {
  for (int16_t number = 1; number <= 255; ++number) {
    if (channels_[number]) Close(number);
  }
}

void FileChannels::Discard(int16_t number) {
  if (!Valid(number) || !channels_[number]) return;
  if (!channels_[number]->replacement) return Close(number);
  const std::unique_ptr<FileChannel> channel = std::move(channels_[number]);
  // Nothing is written, so there is nothing to report.
  (void)platform_.CloseReplacement(channel->handle, OutputClose::kDiscard);
}

void FileChannels::DiscardAll() {
  for (int16_t number = 1; number <= 255; ++number) {
    if (channels_[number]) Discard(number);
  }
}

HostRequestDetail FileChannels::failure_detail() const {
  if (failure_heard_) return failure_detail_;
  if (drive_without_directory_ != 0) return platform_.NoCurrentDirectory(drive_without_directory_);
  return HostRequestDetail{};
}

const FileChannel* FileChannels::Find(int16_t number) const {
  return Valid(number) ? channels_[number].get() : nullptr;
}

FileChannels::Subject FileChannels::subject() const {
  if (const FileChannel* channel = Find(subject_number_)) return SubjectOf(*channel);
  return subject_;
}

FileChannels::Subject FileChannels::SubjectOf(const FileChannel& channel) {
  return Subject{channel.full_name, true, channel.kind == 0, channel.host_path};
}

FileChannels::Subject FileChannels::SubjectOf(FileChannel&& channel) {
  return Subject{std::move(channel.full_name), true, channel.kind == 0, std::move(channel.host_path)};
}

void FileChannels::Release(int16_t number) {
  subject_number_ = 0;
  if (!channels_[number]) return;  // never added: the subject is the open's name already
  subject_ = SubjectOf(std::move(*channels_[number]));
  channels_[number].reset();
}

FileChannel& FileChannels::Require(int16_t number) {
  failure_heard_ = false;
  if (!Valid(number) || !channels_[number]) Raise(err::kBadFileNameOrNumber);
  return *channels_[number];
}

// Input.

std::optional<uint8_t> FileChannels::FetchSlowly(int16_t number) {
  subject_number_ = number;
  FileChannel& channel = Require(number);
  if (channel.mode != FileMode::kInput) Raise(err::kBadFileMode);
  if (channel.end_of_data) return std::nullopt;
  if (channel.position >= channel.bytes_in_buffer) {
    const DosResult read =
        platform_.Read(channel.handle, channel.buffer.data(), static_cast<uint16_t>(channel.buffer.size()));
    if (!read.ok()) RaiseRefusal(read, channel.character_device);
    if (read.value == 0) {
      channel.end_of_data = true;
      return std::nullopt;
    }
    channel.bytes_in_buffer = read.value;
    channel.position = 0;
    channel.bytes_read += read.value;
  }
  const uint8_t byte = channel.buffer[channel.position++];
  if (byte == kCtrlZ) {
    --channel.position;
    channel.end_of_data = true;
    return std::nullopt;
  }
  return byte;
}

void FileChannels::GiveBack(int16_t number) {
  FileChannel& channel = Require(number);
  if (channel.position > 0) --channel.position;
}

// Random.

void FileChannels::ReadRecord(int16_t number, uint8_t* destination, uint16_t length) {
  subject_number_ = number;
  FileChannel& channel = Require(number);
  if (channel.mode != FileMode::kRandom) Raise(err::kBadFileMode);
  if (length > static_cast<uint16_t>(channel.record_length)) Raise(err::kBadRecordLength);
  const uint64_t offset = static_cast<uint64_t>(channel.next_record) * static_cast<uint64_t>(channel.record_length);
  if (offset > UINT32_MAX) Raise(err::kBadRecordNumber);
  const DosResult sought = platform_.Seek(channel.handle, static_cast<uint32_t>(offset));
  if (sought.failure.kind != DeviceFailureKind::kNone) RaiseDeviceFailure(sought);
  if (!sought.ok()) {
    Heard(sought);
    Raise(err::kBadRecordNumber);
  }
  const DosResult read = platform_.Read(channel.handle, destination, length);
  if (!read.ok()) RaiseRefusal(read, channel.character_device);
  // No limit of its own on the record number: a run reads one record for each
  // open, and the offset's range check above keeps every seek in 32 bits.
  ++channel.next_record;
  const std::size_t got = read.value < length ? read.value : length;
  std::memset(destination + got, 0, length - got);
}

std::optional<FileMark> FileChannels::Mark(int16_t number) {
  const FileChannel* channel = Find(number);
  if (channel == nullptr || channel->kind != 0 || channel->character_device) return std::nullopt;
  return platform_.MarkOf(channel->handle);
}

// Output.

uint8_t FileChannels::WriteOut(FileChannel& channel, bool* short_write) {
  *short_write = false;
  if (channel.pending_truncation) {
    channel.pending_truncation = false;
    const DosResult cut = platform_.Write(channel.handle, nullptr, 0);
    if (!cut.ok()) return ErrorOf(cut, channel.character_device);
  }
  // A block of the file written in place; a replacement's whole text, in as few
  // requests as a request's count allows (one, up to 64 KiB).
  const uint32_t count = channel.position;
  channel.position = 0;
  for (uint32_t done = 0; done < count;) {
    const auto part = static_cast<uint16_t>(std::min<uint32_t>(count - done, UINT16_MAX));
    const DosResult written = platform_.Write(channel.handle, channel.buffer.data() + done, part);
    if (!written.ok()) return ErrorOf(written, channel.character_device);
    if (written.value < part) {
      Heard(written);
      CloseHandle(channel.handle, channel.replacement);  // a replacement thrown away: the old text stays
      *short_write = true;
      return channel.character_device ? err::kDeviceIoError : err::kDiskFull;
    }
    done += part;
  }
  return 0;
}

void FileChannels::Store(int16_t number, FileChannel& channel, std::string_view bytes) {
  if (channel.kind == -static_cast<int>(Device::kCons)) {
    for (const char c : bytes) {
      const auto byte = static_cast<uint8_t>(c);
      if (byte != 0xFF) (void)platform_.Write(dos::kStandardOutput, &byte, 1);
    }
    return;
  }
  while (!bytes.empty()) {
    // A byte that arrives at a full buffer has it written out first; a
    // replacement's buffer grows instead, at once to hold these bytes and a
    // block more (the lines that follow a long one are short, as a rule).
    if (channel.replacement && channel.buffer.size() - channel.position < bytes.size()) {
      try {
        const std::size_t needed = channel.position + bytes.size() + kDefaultBlock;
        channel.buffer.resize((needed + kGrowthUnit - 1) / kGrowthUnit * kGrowthUnit);
      } catch (const std::bad_alloc&) {
        Raise(err::kOutOfMemory);
      }
    }
    if (channel.position == channel.buffer.size()) {
      bool short_write = false;
      const uint8_t error = WriteOut(channel, &short_write);
      if (short_write) Release(number);  // the handle is closed: release the channel
      if (error != 0) Raise(error);
    }
    const std::size_t room = channel.buffer.size() - channel.position;
    const std::size_t count = bytes.size() < room ? bytes.size() : room;
    std::memcpy(channel.buffer.data() + channel.position, bytes.data(), count);
    channel.position = static_cast<uint32_t>(channel.position + count);
    bytes.remove_prefix(count);
  }
}

void FileChannels::Print(int16_t number, std::initializer_list<std::string_view> items, bool end_line) {
  subject_number_ = number;
  FileChannel& channel = Require(number);
  if (channel.mode != FileMode::kOutput) Raise(err::kBadFileMode);
  if (channel.kind == -static_cast<int>(Device::kScrn)) {
    for (const std::string_view item : items) console_.ScreenWriteText(item);
    if (end_line) console_.ScreenEndLine();
    return;
  }
  // The line width is 255, which sets no limit: no line end is put before an item.
  for (const std::string_view item : items) Store(number, channel, item);
  if (!end_line) return;
  Store(number, channel, "\r\n");
  if (channel.character_device) {
    bool short_write = false;
    const uint8_t error = WriteOut(channel, &short_write);
    if (short_write) Release(number);
    if (error != 0) Raise(error);
  }
}

}  // namespace chtbcn
