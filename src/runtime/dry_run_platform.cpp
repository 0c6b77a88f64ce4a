#include "runtime/dry_run_platform.h"

#include <algorithm>

namespace chtbcn {
namespace {
constexpr uint32_t kDiskFileOnC = 2;  // a device word: a disk file on drive C, no console bit
}  // namespace

void DryRunPlatform::Terminate(uint8_t exit_code) { throw DryRunEnd{exit_code}; }

DosResult DryRunPlatform::Answer(DosResult result, uint16_t extended, HostRequestDetail detail) {
  own_answer_ = true;
  extended_ = extended;
  detail_ = std::move(detail);
  result.detail = detail_.path.empty() && detail_.message.empty() ? nullptr : &detail_;
  return result;
}

DosResult DryRunPlatform::Predicted(const WritePrediction& prediction) {
  if (!prediction.unless.empty()) Unknown(prediction.unless);
  return Answer(prediction.result, prediction.extended, prediction.detail);
}

DosResult DryRunPlatform::FromHost(DosResult result) {
  own_answer_ = false;
  return result;
}

void DryRunPlatform::Unknown(const std::string& what) {
  if (std::find(unknowns_.begin(), unknowns_.end(), what) == unknowns_.end()) unknowns_.push_back(what);
}

DosResult DryRunPlatform::NewHandle(Handle handle) {
  const uint16_t number = next_handle_++;
  handles_[number] = std::move(handle);
  return Answer(DosResult::Success(number));
}

DryRunPlatform::Handle* DryRunPlatform::Find(uint16_t handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

DosResult DryRunPlatform::Open(const std::string& full_name, Access access) {
  Handle handle;
  handle.full_name = full_name;
  handle.writes = access != Access::kRead;
  if (created_.count(full_name) != 0) {
    handle.created = true;
    return NewHandle(std::move(handle));
  }
  if (access == Access::kRead) {
    const DosResult opened = FromHost(host_.Open(full_name, Access::kRead));
    if (!opened.ok()) return opened;
    handle.host_handle = static_cast<uint16_t>(opened.value);
    const HostRequestDetail reached = opened.detail != nullptr ? *opened.detail : HostRequestDetail{};
    const uint16_t number = next_handle_++;
    handles_[number] = std::move(handle);
    return Answer(DosResult::Success(number), 0, reached);  // with the host path it reached
  }
  const WritePrediction prediction = inspection_.PredictOpen(full_name, access);
  if (!prediction.result.ok()) return Predicted(prediction);
  handle.device = prediction.device;
  handle.write = prediction.write;
  handle.write_detail = prediction.write_detail;
  if (prediction.device == DeviceKind::kOther) Unknown("the device " + full_name + " refuses what is written to it (it is written to the device; the outcome is the device's)");
  if (access == Access::kReadWrite && prediction.device != DeviceKind::kNull) {
    // What the run reads of it comes from the host, opened for reading only.
    const DosResult opened = host_.Open(full_name, Access::kRead);
    if (opened.ok()) handle.host_handle = static_cast<uint16_t>(opened.value);
  }
  if (!prediction.unless.empty()) Unknown(prediction.unless);
  return NewHandle(std::move(handle));
}

DosResult DryRunPlatform::Create(const std::string& full_name) {
  const WritePrediction prediction = inspection_.PredictCreate(full_name);
  if (!prediction.result.ok()) return Predicted(prediction);
  if (!prediction.unless.empty()) Unknown(prediction.unless);
  Handle handle;
  handle.full_name = full_name;
  handle.writes = true;
  handle.device = prediction.device;
  handle.write = prediction.write;
  handle.write_detail = prediction.write_detail;
  if (prediction.device == DeviceKind::kNone) {
    const std::optional<HostFileFacts> facts = inspection_.InspectFile(full_name);
    if (!facts || !facts->exists) {
      created_.insert(full_name);
      handle.created = true;
      NoRoomForNewFile(handle);
    }
  }
  return NewHandle(std::move(handle));
}

DosResult DryRunPlatform::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle);
  if (open->device == DeviceKind::kNull || open->created) return Answer(DosResult::Success(0));  // nothing to read
  // A file opened only for writing has nothing read from it, as on the host.
  if (!open->host_handle) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle);
  const DosResult got = FromHost(host_.Read(*open->host_handle, buffer, count));
  if (got.ok()) {
    read_[open->full_name].append(reinterpret_cast<const char*>(buffer), got.value);
    open->position += got.value;
  }
  return got;
}

DosResult DryRunPlatform::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  if (handle == dos::kStandardOutput) {
    standard_output_.append(reinterpret_cast<const char*>(buffer), count);
    return Answer(DosResult::Success(count));
  }
  Handle* open = Find(handle);
  if (open == nullptr || !open->writes) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle);
  if (open->write) return Answer(*open->write, 0, open->write_detail);
  if (open->device != DeviceKind::kNone) return Answer(DosResult::Success(count));
  std::string& bytes = open->replacement ? open->pending : written_[open->full_name];
  if (count == 0) {
    bytes.resize(std::min<std::size_t>(bytes.size(), open->position));
    return Answer(DosResult::Success(0));
  }
  uint32_t taken = count;
  const std::optional<uint64_t> limit = inspection_.FileSizeLimit();
  if (limit && open->position + static_cast<uint64_t>(count) > *limit) {
    taken = open->position >= *limit ? 0 : static_cast<uint32_t>(*limit - open->position);
  }
  if (bytes.size() < open->position + taken) bytes.resize(open->position + taken);
  bytes.replace(open->position, taken, reinterpret_cast<const char*>(buffer), taken);
  open->position += taken;
  if (taken < count) {
    own_answer_ = false;
    return inspection_.LimitedWrite(taken);
  }
  Unknown("the disk, or a quota, is full");
  return Answer(DosResult::Success(count));
}

void DryRunPlatform::NoRoomForNewFile(Handle& handle) {
  if (handle.write) return;
  if (std::optional<WritePrediction> full = inspection_.NewFileWrite(handle.full_name)) {
    handle.write = full->write;
    handle.write_detail = std::move(full->write_detail);
  }
}

DosResult DryRunPlatform::CreateReplacement(const std::string& full_name) {
  const OutputPlan plan = inspection_.PlanOutput(full_name);
  plans_[full_name] = plan;
  // Replaced whole, as a run's process id would rarely have it otherwise.
  if (plan != OutputPlan::kReplacedWhole && plan != OutputPlan::kDependsOnProcessId) {
    return Answer(DosResult::Error(dos::kInvalidFunction), dos::kInvalidFunction);
  }
  Handle handle;
  handle.full_name = full_name;
  handle.writes = true;
  handle.replacement = true;
  NoRoomForNewFile(handle);
  return NewHandle(std::move(handle));
}

DosResult DryRunPlatform::CloseReplacement(uint16_t handle, OutputClose how) {
  Handle* open = Find(handle);
  if (open == nullptr || !open->replacement) {
    return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle);
  }
  const std::string full_name = open->full_name;
  std::string pending = std::move(open->pending);
  handles_.erase(handle);  // closed whatever the outcome
  if (how == OutputClose::kCommit) written_[full_name] = std::move(pending);
  return Answer(DosResult::Success());
}

DosResult DryRunPlatform::Seek(uint16_t handle, uint32_t offset) {
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle);
  if (open->host_handle) {
    const DosResult sought = FromHost(host_.Seek(*open->host_handle, offset));
    if (!sought.ok()) return sought;
  } else {
    own_answer_ = true;
  }
  open->position = offset;
  return DosResult::Success(offset);
}

DosResult DryRunPlatform::Close(uint16_t handle) {
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle);
  const std::optional<uint16_t> host_handle = open->host_handle;
  const bool writes = open->writes;
  handles_.erase(handle);
  if (!host_handle) return Answer(DosResult::Success());
  const DosResult closed = FromHost(host_.Close(*host_handle));
  // A file opened for reading in place of writing: how its close goes says
  // nothing of the run's.
  return writes ? Answer(DosResult::Success()) : closed;
}

DosResult DryRunPlatform::DeviceInformation(uint16_t handle) {
  if (handle == dos::kStandardInput || handle == dos::kStandardOutput) return Answer(DosResult::Success(kDiskFileOnC));
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle);
  if (open->device == DeviceKind::kNull) return Answer(DosResult::Success(dos::kDeviceCharacter | dos::kDeviceNull));
  if (open->device != DeviceKind::kNone) return Answer(DosResult::Success(dos::kDeviceCharacter));
  if (open->writes || !open->host_handle) return Answer(DosResult::Success(kDiskFileOnC));
  return FromHost(host_.DeviceInformation(*open->host_handle));
}

DosResult DryRunPlatform::SetRawMode(uint16_t handle) {
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle);
  if (open->writes || !open->host_handle) return Answer(DosResult::Success());
  return FromHost(host_.SetRawMode(*open->host_handle));
}

}  // namespace chtbcn
