// Numbered file channels: open a file or device under a file number in input,
// output or random mode, move its bytes, and close it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console.h"
#include "runtime/file_names.h"
#include "runtime/platform.h"

namespace chtbcn {

enum class FileMode : uint8_t { kInput = 1, kOutput = 2, kRandom = 4 };

constexpr int16_t kDefaultRecordLength = -1;
constexpr uint8_t kCtrlZ = 0x1A;  // end of data in an input file
constexpr uint8_t kUnlimitedWidth = 255;

struct FileChannel {
  FileMode mode = FileMode::kInput;
  uint16_t handle = 0;
  int8_t kind = 0;  // 0 a disk file; -1 to -9 a device, in the order of Device
  uint8_t width = kUnlimitedWidth;
  bool character_device = false;
  bool end_of_data = false;
  bool pending_truncation = false;
  // An output channel on a disk file that writes a replacement: the new text
  // takes the old file's place only when the channel is closed. Its buffer
  // grows to hold the whole text, which goes to the new file in one write at
  // the close: nobody sees a file that has no name yet, nor how it was written.
  bool replacement = false;
  int16_t record_length = 0;
  uint32_t next_record = 0;
  uint32_t bytes_in_buffer = 0;
  uint32_t position = 0;
  uint32_t bytes_read = 0;  // input: every byte the refills read, so far
  std::vector<uint8_t> buffer;
  std::string full_name;
  std::string host_path;  // where the host took the file, when it said
};

class FileChannels {
 public:
  FileChannels(Platform& platform, Console& console) : platform_(platform), console_(console) {}
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  void Open(std::string_view name, int16_t number, int16_t record_length, FileMode mode);
  // Nothing open under the number: nothing happens.
  void Close(int16_t number);
  void CloseAll();
  // The close after a failure: a replacement is thrown away, so the file keeps
  // its old text (or stays absent); any other channel is closed as by Close.
  void Discard(int16_t number);
  void DiscardAll();

  // Input channels: the next byte, or nothing at end of data; and giving the
  // byte fetched last back.
  std::optional<uint8_t> Fetch(int16_t number) {
    // The common case, kept inline: a byte waiting in the buffer.
    if (Valid(number) && channels_[number] && channels_[number]->mode == FileMode::kInput) {
      FileChannel& channel = *channels_[number];
      if (channel.position < channel.bytes_in_buffer && channel.buffer[channel.position] != kCtrlZ) {
        return channel.buffer[channel.position++];
      }
    }
    return FetchSlowly(number);
  }
  void GiveBack(int16_t number);
  // Input channels: the bytes that the next fetches deliver from the buffer,
  // before any Ctrl-Z, with no request to the host; empty when there are none.
  // Skip takes `count` of them as fetched, for a reader that scans them as a run.
  std::string_view Buffered(int16_t number) const {
    const FileChannel* channel = Find(number);
    if (channel == nullptr || channel->mode != FileMode::kInput || channel->end_of_data) return {};
    const auto* start = reinterpret_cast<const char*>(channel->buffer.data()) + channel->position;
    const std::size_t size = channel->bytes_in_buffer - channel->position;
    const void* ctrl_z = std::memchr(start, kCtrlZ, size);
    return std::string_view(start, ctrl_z == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - start));
  }
  void Skip(int16_t number, std::size_t count) { channels_[number]->position += static_cast<uint32_t>(count); }

  // Random channels: the next record straight into `destination`, zero-filled
  // past the end of the file.
  void ReadRecord(int16_t number, uint8_t* destination, uint16_t length);

  // Output channels: the items of a line, stored with nothing between them, then
  // the line end when `end_line`.
  void Print(int16_t number, std::initializer_list<std::string_view> items, bool end_line);

  const FileChannel* Find(int16_t number) const;

  // The host's mark of the disk file open under `number` (nothing for a device,
  // a number not open, or a host without marks), and that file since a mark.
  std::optional<FileMark> Mark(int16_t number);
  FileChange ChangeSince(const FileMark& mark) { return platform_.ChangeSince(mark); }
  std::optional<FileMark> ReadAgain(const FileMark& mark, uint8_t* destination, std::size_t length) {
    return platform_.ReadAgain(mark, destination, length);
  }

  // The file that the last request concerned, for the diagnostics: its full name,
  // or, when the file-name rules refused the name, the name as given; and whether
  // the request went to the host as a file request (not for a name refused by the
  // rules or a device of the system's own).
  struct Subject {
    std::string name;
    bool full = false;
    bool on_host = false;
    std::string host_path;  // of an open file, where the host took it (when it said)
  };
  Subject subject() const;
  // What the host said of the result that the last failure was raised on; empty
  // when it said nothing (or the failure was not the host's).
  HostRequestDetail failure_detail() const;
  // An input channel: the file offset of the next byte to fetch.
  static uint32_t InputOffset(const FileChannel& channel) {
    return channel.bytes_read - channel.bytes_in_buffer + channel.position;
  }

 private:
  // An open channel as the subject: its full name, a host file unless a device;
  // and the same of a channel that goes, its names moved.
  static Subject SubjectOf(const FileChannel& channel);
  static Subject SubjectOf(FileChannel&& channel);
  FileChannel& Require(int16_t number);
  std::optional<uint8_t> FetchSlowly(int16_t number);
  // `replacement` is set when an output open of a missing file got a replacement.
  uint16_t OpenDiskHandle(const std::string& full_name, FileMode mode, Access access, bool after_create,
                          bool* replacement);
  void OpenDisk(const std::string& full_name, int16_t number, int16_t record_length, FileMode mode);
  // A failed open after the handle was had: close it (throw a replacement away),
  // release the number, raise.
  [[noreturn]] void GiveUp(int16_t number, uint16_t handle, bool replacement, uint8_t error);
  // Closes the handle of a released channel: a replacement is discarded.
  void CloseHandle(uint16_t handle, bool replacement);
  // Drops the channel of `number`, its name kept as the subject.
  void Release(int16_t number);
  void OpenDevice(const ClassifiedName& name, int16_t number, FileMode mode);
  FileChannel* AddChannel(int16_t number, std::size_t buffer_size);  // nothing when memory is short

  // A result that a failure is about to be raised on: its words are kept (none
  // when the host gave none).
  void Heard(const DosResult& result) {
    failure_heard_ = result.detail != nullptr;
    if (failure_heard_) failure_detail_ = *result.detail;
  }
  bool SharingConflict();
  uint8_t DeviceError(const DeviceFailure& failure);  // with the disk reset of a write-protected disk
  [[noreturn]] void RaiseDeviceFailure(const DosResult& result);
  [[noreturn]] void RaiseRefusal(const DosResult& result, bool character_device);
  uint8_t ErrorOf(const DosResult& result, bool character_device);

  void Store(int16_t number, FileChannel& channel, std::string_view bytes);
  static bool Valid(int16_t number) { return number >= 1 && number <= 255; }
  // 0, or the error number of a failed write-out; `short_write` when the file
  // took fewer bytes than given.
  uint8_t WriteOut(FileChannel& channel, bool* short_write);

  Platform& platform_;
  Console& console_;
  // Indexed by file number; every number from 1 to 255 can be open at once.
  std::array<std::unique_ptr<FileChannel>, 256> channels_{};
  // The last open, close or released channel's name; a request on an open
  // channel names that channel instead (`subject_number_`).
  Subject subject_{};
  int16_t subject_number_ = 0;
  HostRequestDetail failure_detail_;
  bool failure_heard_ = false;  // failure_detail_ is the last failure's
  char drive_without_directory_ = 0;  // the open's name needed a current directory its drive had not
  // Where the host took the disk file just opened, when it said.
  std::string opened_path_;
  // The largest buffer a closed output channel left, for the next channel: a
  // second bulletin as long as the first then touches no new memory.
  std::vector<uint8_t> spare_buffer_;
};

}  // namespace chtbcn
