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
  return result;
}

DosResult DryRunPlatform::FromHost(DosResult result) {
  own_answer_ = false;
  return result;
}

DosResult DryRunPlatform::NewHandle(const std::string& full_name, bool on_host, uint16_t host_handle) {
  const uint16_t handle = next_handle_++;
  handles_[handle] = Handle{full_name, on_host, host_handle, 0, false, std::string()};
  return DosResult::Success(handle);
}

DosResult DryRunPlatform::OpenOnHost(const std::string& full_name, Access access) {
  const DosResult opened = FromHost(host_.Open(full_name, access));
  return opened.ok() ? NewHandle(full_name, true, static_cast<uint16_t>(opened.value)) : opened;
}

DryRunPlatform::Handle* DryRunPlatform::Find(uint16_t handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

DosResult DryRunPlatform::Open(const std::string& full_name, Access access) {
  OpenRecord record{full_name, access, false, true};
  DosResult result;
  if (created_.count(full_name) != 0) {
    result = Answer(NewHandle(full_name, false, 0), 0, HostRequestDetail{});
  } else {
    // An open changes nothing on the host, whatever its access: the host answers.
    result = OpenOnHost(full_name, access);
  }
  record.ok = result.ok();
  opens_.push_back(record);
  return result;
}

DosResult DryRunPlatform::Create(const std::string& full_name) {
  OpenRecord record{full_name, Access::kReadWrite, true, false};
  const std::optional<HostFileFacts> facts = host_.InspectFile(full_name);
  DosResult result;
  if (facts && !facts->unavailable.empty()) {
    result = Answer(DosResult::Failed(DeviceFailureKind::kNotReady), 0,
                    HostRequestDetail{std::string(), false, facts->unavailable});
  } else if (!facts || facts->lookup_stopped) {
    result = Answer(DosResult::Error(dos::kPathNotFound), dos::kPathNotFound,
                    HostRequestDetail{facts ? facts->path : std::string(), facts.has_value(), std::string()});
  } else if (facts->exists) {
    // The host's create leaves an existing file as it is and opens it for writing.
    result = OpenOnHost(full_name, Access::kWrite);
  } else if (!facts->writable) {
    result = Answer(DosResult::Error(dos::kAccessDenied), dos::kAccessDenied,
                    HostRequestDetail{facts->path, false, facts->not_writable_because});
  } else {
    created_.insert(full_name);
    result = Answer(NewHandle(full_name, false, 0), 0, HostRequestDetail{facts->path, false, std::string()});
  }
  record.ok = result.ok();
  opens_.push_back(record);
  return result;
}

DosResult DryRunPlatform::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle, {});
  if (!open->on_host) return Answer(DosResult::Success(0), 0, HostRequestDetail{});  // a new file is empty
  const DosResult got = FromHost(host_.Read(open->host_handle, buffer, count));
  if (got.ok()) {
    read_[open->full_name].append(reinterpret_cast<const char*>(buffer), got.value);
    open->position += got.value;
  }
  return got;
}

DosResult DryRunPlatform::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  if (handle == dos::kStandardOutput) {
    standard_output_.append(reinterpret_cast<const char*>(buffer), count);
    return Answer(DosResult::Success(count), 0, {});
  }
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle, {});
  std::string& bytes = open->replacement ? open->pending : written_[open->full_name];
  if (count == 0) {
    bytes.resize(std::min<std::size_t>(bytes.size(), open->position));
  } else {
    if (bytes.size() < open->position + count) bytes.resize(open->position + count);
    bytes.replace(open->position, count, reinterpret_cast<const char*>(buffer), count);
    open->position += count;
  }
  return Answer(DosResult::Success(count), 0, HostRequestDetail{});
}

DosResult DryRunPlatform::CreateReplacement(const std::string& full_name) {
  const OutputPlan plan = host_.PlanOutput(full_name);
  if (plan != OutputPlan::kReplacedWhole && plan != OutputPlan::kDependsOnProcessId) {
    return Answer(DosResult::Error(dos::kInvalidFunction), dos::kInvalidFunction, HostRequestDetail{});
  }
  const DosResult handle = Answer(NewHandle(full_name, false, 0), 0, HostRequestDetail{});
  handles_[static_cast<uint16_t>(handle.value)].replacement = true;
  return handle;
}

DosResult DryRunPlatform::CloseReplacement(uint16_t handle, OutputClose how) {
  Handle* open = Find(handle);
  if (open == nullptr || !open->replacement) {
    return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle, {});
  }
  if (how == OutputClose::kCommit) written_[open->full_name] = std::move(open->pending);
  handles_.erase(handle);
  return DosResult::Success();
}

DosResult DryRunPlatform::Seek(uint16_t handle, uint32_t offset) {
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle, {});
  if (open->on_host) {
    const DosResult sought = FromHost(host_.Seek(open->host_handle, offset));
    if (!sought.ok()) return sought;
  } else {
    own_answer_ = true;
  }
  open->position = offset;
  return DosResult::Success(offset);
}

DosResult DryRunPlatform::Close(uint16_t handle) {
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle, {});
  const bool on_host = open->on_host;
  const uint16_t host_handle = open->host_handle;
  handles_.erase(handle);
  // A close that succeeds leaves the last request's detail as it was.
  if (!on_host) return DosResult::Success();
  const DosResult closed = host_.Close(host_handle);
  if (!closed.ok()) own_answer_ = false;
  return closed;
}

DosResult DryRunPlatform::DeviceInformation(uint16_t handle) {
  if (handle == dos::kStandardInput || handle == dos::kStandardOutput) return DosResult::Success(kDiskFileOnC);
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle, {});
  if (!open->on_host) return DosResult::Success(kDiskFileOnC);
  return FromHost(host_.DeviceInformation(open->host_handle));
}

DosResult DryRunPlatform::SetRawMode(uint16_t handle) {
  Handle* open = Find(handle);
  if (open == nullptr) return Answer(DosResult::Error(dos::kInvalidHandle), dos::kInvalidHandle, {});
  if (!open->on_host) return DosResult::Success();
  return FromHost(host_.SetRawMode(open->host_handle));
}

}  // namespace chtbcn
