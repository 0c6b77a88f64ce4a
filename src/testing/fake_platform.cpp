#include "testing/fake_platform.h"

#include <algorithm>
#include <cstring>

namespace chtbcn::testing {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

FakePlatform::FakePlatform() {
  drives['C'].current_directory = "BBS";
  AddDirectory("C:\\");
  AddDirectory("C:\\BBS");
  SetScreen(3, 80, 25, Adapter::kTerminal);  // as both hosts answer
}

// Files.

std::string FakePlatform::Normalise(const std::string& full_name) const {
  std::string path = Upper(full_name);
  std::replace(path.begin(), path.end(), '/', '\\');
  // Separators in a row name one directory, as on the host.
  path.erase(std::unique(path.begin(), path.end(), [](char a, char b) { return a == '\\' && b == '\\'; }),
             path.end());
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

std::string FakePlatform::Parent(const std::string& path) const {
  const std::size_t cut = path.rfind('\\');
  if (cut == std::string::npos) return path;
  return path.substr(0, cut <= 2 ? 3 : cut);
}

void FakePlatform::AddDirectory(const std::string& path) {
  const std::string key = Normalise(path);
  directories_.insert(key);
  drives.try_emplace(key[0]);
  if (key.size() > 3) AddDirectory(Parent(key));
}

FakeFile& FakePlatform::AddFile(const std::string& path, std::string bytes) {
  const std::string key = Normalise(path);
  AddDirectory(Parent(key));
  FakeFile& file = files_[key];
  file.bytes = std::move(bytes);
  file.version = ++versions_;
  return file;
}

std::optional<FileMark> FakePlatform::MarkOf(uint16_t handle) {
  const FakeFile* file = FileOf(handle);
  if (!keeps_marks || file == nullptr || file->device_word != 0) return std::nullopt;
  FileMark mark;
  mark.path = NameOf(handle);
  mark.stamp[0] = static_cast<int64_t>(file->version);
  mark.settled = marks_settled;
  return mark;
}

FileChange FakePlatform::ChangeSince(const FileMark& mark) {
  ++looks;
  const FakeFile* file = Find(mark.path);
  if (file == nullptr || static_cast<int64_t>(file->version) != mark.stamp[0]) return FileChange::kChanged;
  return mark.settled ? FileChange::kUnchanged : FileChange::kUnsure;
}

std::optional<FileMark> FakePlatform::ReadAgain(const FileMark& mark, uint8_t* destination, std::size_t length) {
  if (auto forced = Intercept({"read", mark.path, 0, static_cast<uint32_t>(length)}); forced && !forced->ok()) {
    return std::nullopt;
  }
  const FakeFile* file = Find(mark.path);
  if (file == nullptr || file->directory) return std::nullopt;
  const std::size_t taken = std::min(length, file->bytes.size());
  std::memcpy(destination, file->bytes.data(), taken);
  std::memset(destination + taken, 0, length - taken);
  FileMark again = mark;
  again.stamp[0] = static_cast<int64_t>(file->version);
  return again;
}

FakeFile* FakePlatform::Find(const std::string& path) {
  auto it = files_.find(Normalise(path));
  return it == files_.end() ? nullptr : &it->second;
}

void FakePlatform::Remove(const std::string& path) {
  files_.erase(Normalise(path));
  directories_.erase(Normalise(path));
}

std::string FakePlatform::Contents(const std::string& path) {
  FakeFile* file = Find(path);
  return file ? file->bytes : std::string("<missing>");
}

FakeDrive& FakePlatform::DriveOf(const std::string& path) { return drives[path.empty() ? '?' : path[0]]; }

std::optional<DosResult> FakePlatform::Intercept(const FakeCall& call) {
  if (before_call) before_call(call);
  calls.push_back(call);
  if (calls.size() - 1 == fault.call) {
    extended_error = fault.extended;
    return Detailed(call.name, fault.result);  // with the fake's words, as every host's failure has its own
  }
  return std::nullopt;
}

DosResult FakePlatform::Refuse(uint16_t code, uint16_t extended) {
  extended_error = extended;
  return DosResult::Error(code);
}

std::optional<DosResult> FakePlatform::Unreachable(const std::string& path) {
  if (!drives.count(path[0])) return Refuse(dos::kPathNotFound, dos::kPathNotFound);
  const FakeDrive& drive = DriveOf(path);
  if (drive.failure != DeviceFailureKind::kNone) return DosResult::Failed(drive.failure);
  if (handles_exhausted) return Refuse(dos::kTooManyOpenFiles, dos::kTooManyOpenFiles);
  if (!directories_.count(Parent(path))) return Refuse(dos::kPathNotFound, dos::kPathNotFound);
  if (directories_.count(path)) return Refuse(dos::kAccessDenied, dos::kAccessDenied);
  return std::nullopt;
}

DosResult FakePlatform::NewHandle(const std::string& path, Access access) {
  const uint16_t handle = next_handle_++;
  handles_[handle] = OpenFile{path, access, 0};
  return DosResult::Success(handle);
}

std::string FakePlatform::NameOf(uint16_t handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? std::string() : it->second.path;
}

FakeFile* FakePlatform::FileOf(uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return nullptr;
  if (it->second.replacement) return &pending_[handle];
  return Find(it->second.path);
}

DosResult FakePlatform::Detailed(const std::string& path, DosResult result) {
  last_detail_ = HostRequestDetail{path, false, std::string()};
  if (result.failure.kind != DeviceFailureKind::kNone) {
    last_detail_.message = "device failure";
  } else if (!result.ok()) {
    last_detail_.message = "DOS error " + std::to_string(result.error);
  }
  result.detail = &last_detail_;
  return result;
}

WritePrediction FakePlatform::Prediction(const std::string& path, std::optional<DosResult> refused) {
  WritePrediction prediction;
  if (refused) {
    prediction.result = Detailed(path, *refused);
    prediction.extended = extended_error;
    prediction.detail = last_detail_;
    prediction.result.detail = nullptr;
    return prediction;
  }
  if (const FakeFile* file = Find(path); file != nullptr && file->device_word != 0) {
    prediction.device = (file->device_word & dos::kDeviceNull) != 0 ? DeviceKind::kNull : DeviceKind::kOther;
  }
  if (DriveOf(path).free_bytes) prediction.unless = "the disk is full";
  return prediction;
}

WritePrediction FakePlatform::PredictOpen(const std::string& full_name, Access access) {
  const std::string path = Normalise(full_name);
  return Prediction(path, OpenRefusal(path, access));
}

WritePrediction FakePlatform::PredictCreate(const std::string& full_name) {
  const std::string path = Normalise(full_name);
  return Prediction(path, CreateRefusal(path));
}

std::optional<HostFileFacts> FakePlatform::InspectFile(const std::string& full_name) {
  const std::string path = Normalise(full_name);
  if (!drives.count(path[0])) return std::nullopt;
  HostFileFacts facts;
  facts.path = path;
  std::string folder = Parent(path);
  if (!directories_.count(folder)) {
    while (!directories_.count(folder) && folder.size() > 3) folder = Parent(folder);
    facts.path = folder;
    facts.lookup_stopped = true;
    return facts;
  }
  const FakeFile* file = Find(path);
  facts.directory = directories_.count(path) != 0;
  facts.exists = file != nullptr || facts.directory;
  facts.size = file != nullptr ? file->bytes.size() : 0;
  facts.character_device = file != nullptr && file->device_word != 0;
  return facts;
}

DosResult FakePlatform::Open(const std::string& full_name, Access access) {
  const std::string path = Normalise(full_name);
  return Detailed(path, OpenNamed(path, access));
}

DosResult FakePlatform::OpenNamed(const std::string& path, Access access) {
  if (auto forced = Intercept({"open", path, 0, static_cast<uint32_t>(access)})) return *forced;
  if (auto refused = OpenRefusal(path, access)) return *refused;
  return NewHandle(path, access);
}

std::optional<DosResult> FakePlatform::OpenRefusal(const std::string& path, Access access) {
  if (auto refused = Unreachable(path)) return *refused;
  FakeFile* file = Find(path);
  if (file == nullptr) return Refuse(dos::kFileNotFound, dos::kFileNotFound);
  if (file->held_by_other != 0) return Refuse(dos::kAccessDenied, file->held_by_other);
  if (file->read_only && access != Access::kRead) return Refuse(dos::kAccessDenied, dos::kAccessDenied);
  return std::nullopt;
}

DosResult FakePlatform::Create(const std::string& full_name) {
  const std::string path = Normalise(full_name);
  return Detailed(path, CreateNamed(path));
}

DosResult FakePlatform::CreateNamed(const std::string& path) {
  if (auto forced = Intercept({"create", path, 0, 0})) return *forced;
  if (auto refused = CreateRefusal(path)) return *refused;
  if (Find(path) == nullptr) files_[path] = FakeFile{};
  return NewHandle(path, Access::kReadWrite);
}

std::optional<DosResult> FakePlatform::CreateRefusal(const std::string& path) {
  if (auto refused = Unreachable(path)) return *refused;
  const FakeDrive& drive = DriveOf(path);
  FakeFile* file = Find(path);
  if (file != nullptr && file->read_only) return Refuse(dos::kAccessDenied, dos::kAccessDenied);
  if (file == nullptr && locked_directories_.count(Parent(path))) return Refuse(dos::kAccessDenied, dos::kAccessDenied);
  if (file == nullptr && drive.directory_full) return Refuse(dos::kAccessDenied, dos::kCannotMakeDirectoryEntry);
  return std::nullopt;
}

DosResult FakePlatform::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  return Detailed(NameOf(handle), ReadHandle(handle, buffer, count));
}

DosResult FakePlatform::ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count) {
  auto it = handles_.find(handle);
  const std::string name = NameOf(handle);
  if (auto forced = Intercept({"read", name, handle, count})) return *forced;
  FakeFile* file = FileOf(handle);
  if (file == nullptr) return Refuse(dos::kInvalidHandle, dos::kInvalidHandle);
  if (DriveOf(name).failure != DeviceFailureKind::kNone) return DosResult::Failed(DriveOf(name).failure);
  OpenFile& open = it->second;
  if (open.access == Access::kWrite) return Refuse(dos::kAccessDenied, dos::kAccessDenied);
  if (file->device_word != 0) return DosResult::Success(0);
  const std::size_t available = open.position < file->bytes.size() ? file->bytes.size() - open.position : 0;
  const std::size_t taken = std::min<std::size_t>(available, count);
  if (taken > 0) std::memcpy(buffer, file->bytes.data() + open.position, taken);
  open.position += static_cast<uint32_t>(taken);
  return DosResult::Success(static_cast<uint32_t>(taken));
}

DosResult FakePlatform::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  if (handle == dos::kStandardOutput) {
    standard_output.append(reinterpret_cast<const char*>(buffer), count);
    return DosResult::Success(count);
  }
  return Detailed(NameOf(handle), WriteHandle(handle, buffer, count));
}

DosResult FakePlatform::WriteHandle(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  auto it = handles_.find(handle);
  const std::string name = NameOf(handle);
  std::optional<DosResult> forced = Intercept({"write", name, handle, count});
  FakeFile* file = FileOf(handle);
  if (forced && forced->ok() && file != nullptr && forced->value < count) {
    // A short write: the file takes what the result says, and no more.
    OpenFile& open = it->second;
    if (file->bytes.size() < open.position + forced->value) file->bytes.resize(open.position + forced->value);
    std::memcpy(file->bytes.data() + open.position, buffer, forced->value);
    open.position += forced->value;
  }
  if (forced) return *forced;
  if (file == nullptr) return Refuse(dos::kInvalidHandle, dos::kInvalidHandle);
  FakeDrive& drive = DriveOf(name);
  if (drive.failure != DeviceFailureKind::kNone) return DosResult::Failed(drive.failure);
  OpenFile& open = it->second;
  if (open.access == Access::kRead) return Refuse(dos::kAccessDenied, dos::kAccessDenied);
  if (file->device_word != 0) {
    file->bytes.append(reinterpret_cast<const char*>(buffer), count);
    return DosResult::Success(count);
  }
  if (count == 0) {
    file->bytes.resize(std::min<std::size_t>(file->bytes.size(), open.position));
    return DosResult::Success(0);
  }
  std::size_t taken = count;
  if (drive.free_bytes) {
    taken = std::min(taken, *drive.free_bytes);
    *drive.free_bytes -= taken;
  }
  if (file->bytes.size() < open.position + taken) file->bytes.resize(open.position + taken);
  std::memcpy(file->bytes.data() + open.position, buffer, taken);
  open.position += static_cast<uint32_t>(taken);
  return DosResult::Success(static_cast<uint32_t>(taken));
}

DosResult FakePlatform::Seek(uint16_t handle, uint32_t offset) {
  return Detailed(NameOf(handle), SeekHandle(handle, offset));
}

DosResult FakePlatform::SeekHandle(uint16_t handle, uint32_t offset) {
  auto it = handles_.find(handle);
  const std::string name = NameOf(handle);
  if (auto forced = Intercept({"seek", name, handle, offset})) return *forced;
  if (it == handles_.end()) return Refuse(dos::kInvalidHandle, dos::kInvalidHandle);
  it->second.position = offset;
  return DosResult::Success(offset);
}

DosResult FakePlatform::Close(uint16_t handle) {
  auto it = handles_.find(handle);
  const std::string name = NameOf(handle);
  Event("close " + name);
  if (auto forced = Intercept({"close", name, handle, 0})) {
    handles_.erase(handle);  // DOS releases the handle even when it reports a failure
    return *forced;
  }
  if (it == handles_.end() || it->second.replacement) return Refuse(dos::kInvalidHandle, dos::kInvalidHandle);
  handles_.erase(it);
  return DosResult::Success();
}

OutputPlan FakePlatform::Obstacle(const std::string& path) {
  const FakeDrive& drive = DriveOf(path);
  if (!drive.replaces) return OutputPlan::kInPlaceHost;
  if (const FakeFile* file = Find(path)) {
    if (file->device_word != 0) return OutputPlan::kInPlaceDevice;
    if (file->links > 1) return OutputPlan::kInPlaceHardLinks;
    if (file->foreign_owner) return OutputPlan::kInPlaceOwner;
    if (file->extended_attributes) return OutputPlan::kInPlaceAttributes;
  }
  if (drive.directory_full || locked_directories_.count(Parent(path))) return OutputPlan::kInPlaceDirectory;
  return OutputPlan::kReplacedWhole;
}

DosResult FakePlatform::CreateReplacement(const std::string& full_name) {
  const std::string path = Normalise(full_name);
  if (auto forced = Intercept({"replace", path, 0, 0})) return *forced;
  if (auto refused = Unreachable(path)) return *refused;
  const FakeDrive& drive = DriveOf(path);
  const OutputPlan obstacle = Obstacle(path);
  if (obstacle == OutputPlan::kInPlaceDirectory) {
    return Refuse(dos::kAccessDenied, drive.directory_full ? dos::kCannotMakeDirectoryEntry : dos::kAccessDenied);
  }
  if (obstacle != OutputPlan::kReplacedWhole) return Refuse(dos::kInvalidFunction, dos::kInvalidFunction);
  const DosResult handle = NewHandle(path, Access::kWrite);
  handles_[static_cast<uint16_t>(handle.value)].replacement = true;
  pending_[static_cast<uint16_t>(handle.value)] = FakeFile{};
  return handle;
}

DosResult FakePlatform::CloseReplacement(uint16_t handle, OutputClose how) {
  const bool commit = how == OutputClose::kCommit;
  const std::string name = NameOf(handle);
  Event((commit ? "commit " : "discard ") + name);
  const std::optional<DosResult> forced = Intercept({commit ? "commit" : "discard", name, handle, 0});
  auto it = handles_.find(handle);
  if (it == handles_.end() || !it->second.replacement) {
    return forced ? *forced : Refuse(dos::kInvalidHandle, dos::kInvalidHandle);
  }
  FakeFile fresh = std::move(pending_[handle]);
  pending_.erase(handle);
  handles_.erase(it);  // closed whatever the outcome; a failed commit leaves the old file
  if (forced) return *forced;
  if (!commit) return DosResult::Success();
  const FakeDrive& drive = DriveOf(name);
  if (drive.failure != DeviceFailureKind::kNone) return DosResult::Failed(drive.failure);
  if (drive.full_at_commit) return Refuse(dos::kHandleDiskFull, dos::kHandleDiskFull);
  if (FakeFile* old = Find(name)) {
    old->bytes = std::move(fresh.bytes);  // the old file's attributes stay
  } else {
    files_[name] = std::move(fresh);
  }
  return DosResult::Success();
}

OutputPlan FakePlatform::PlanOutput(const std::string& full_name) {
  const std::string path = Normalise(full_name);
  if (!drives.count(path[0]) || DriveOf(path).failure != DeviceFailureKind::kNone) return OutputPlan::kRefused;
  if (!directories_.count(Parent(path)) || directories_.count(path)) return OutputPlan::kRefused;
  const FakeFile* file = Find(path);
  if (file != nullptr && (file->read_only || file->held_by_other != 0)) return OutputPlan::kRefused;
  const OutputPlan plan = Obstacle(path);
  // A missing file that cannot be made is refused as the open's creation would be.
  if (file == nullptr && plan == OutputPlan::kInPlaceDirectory) return OutputPlan::kRefused;
  return plan;
}

DosResult FakePlatform::DeviceInformation(uint16_t handle) {
  if (handle == dos::kStandardOutput || handle == dos::kStandardInput) {
    const std::optional<uint16_t>& word = handle == dos::kStandardOutput ? stdout_word : stdin_word;
    if (word) return DosResult::Success(*word);
    const bool console = handle == dos::kStandardOutput ? stdout_is_console : stdin_is_console;
    return DosResult::Success(console ? dos::kDeviceCharacter | dos::kDeviceConsoleInput | dos::kDeviceConsoleOutput
                                      : 0x0002 /* drive C, a disk file */);
  }
  const std::string name = NameOf(handle);
  if (auto forced = Intercept({"info", name, handle, 0})) return *forced;
  FakeFile* file = FileOf(handle);
  if (file == nullptr) return Refuse(dos::kInvalidHandle, dos::kInvalidHandle);
  if (file->device_word != 0) return DosResult::Success(file->device_word);
  return DosResult::Success(static_cast<uint32_t>(name[0] - 'A'));
}

DosResult FakePlatform::SetRawMode(uint16_t handle) {
  const std::string name = NameOf(handle);
  if (auto forced = Intercept({"raw", name, handle, 0})) return *forced;
  FakeFile* file = FileOf(handle);
  if (file == nullptr) return Refuse(dos::kInvalidHandle, dos::kInvalidHandle);
  if (file->refuses_raw) return Refuse(dos::kInvalidAccess, dos::kInvalidAccess);
  file->device_word |= dos::kDeviceRaw;
  return DosResult::Success();
}

std::optional<std::string> FakePlatform::CurrentDirectory(char drive) {
  auto it = drives.find(drive);
  if (it == drives.end()) return std::nullopt;
  return it->second.current_directory;
}

std::size_t FakePlatform::CountCalls(const std::string& service, const std::string& name) const {
  return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const FakeCall& call) {
    return call.service == service && (name.empty() || call.name == Normalise(name));
  }));
}

// Process and console.

void FakePlatform::Event(const std::string& text) {
  events.push_back(text + " @" + std::to_string(standard_output.size()));
}

void FakePlatform::Terminate(uint8_t exit_code) {
  Event("exit " + std::to_string(exit_code));
  throw FakeExit{exit_code};
}

void FakePlatform::SetBreakCheck(bool on) {
  break_check = on;
  Event(on ? "break on" : "break off");
}

bool FakePlatform::ReserveMemory(std::size_t bytes) {
  memory_asked = bytes;
  return memory_available;
}

void FakePlatform::DiskReset() {
  ++disk_resets;
  Event("disk reset");
}

void FakePlatform::DirectConsoleOutput(uint8_t byte) { standard_output.push_back(static_cast<char>(byte)); }

void FakePlatform::Pause() { Event("pause"); }

void FakePlatform::DiscardTypeAheadAndReadKey() {
  ++key_reads;
  keys_discarded += type_ahead.size();
  type_ahead.clear();
  if (!keys_to_press.empty()) {
    keys_read.push_back(keys_to_press.front());
    keys_to_press.erase(keys_to_press.begin());
  }
  Event("key");
}

// Screen.

void FakePlatform::SetScreen(uint8_t mode, uint8_t width, uint8_t height, Adapter kind, bool text) {
  video_mode = mode;
  columns = width;
  rows = height;
  adapter = kind;
  text_mode = text;
  cells.assign(static_cast<std::size_t>(columns) * rows, Cell{});
}

VideoState FakePlatform::GetVideoState() {
  VideoState state;
  state.mode = video_mode;
  state.columns = columns;
  state.text_mode = text_mode;
  state.adapter = adapter;
  state.enhanced_colour_display = enhanced_display;
  // A CGA or monochrome adapter does not answer the font request; a terminal
  // tells its size.
  if (adapter != Adapter::kCga && adapter != Adapter::kMonochrome) state.rows = rows;
  return state;
}

void FakePlatform::SetVideoMode(uint8_t mode) {
  ++mode_sets;
  const uint8_t width = (mode == 0 || mode == 1) ? 40 : 80;
  SetScreen(mode, width, 25, adapter, mode <= 3 || mode == 7);
  cursor = CursorPosition{1, 1};
  Event("mode " + std::to_string(mode));
}

void FakePlatform::SetCursorPosition(CursorPosition position) { cursor = position; }

void FakePlatform::SetCursorShape(CursorShape shape) {
  cursor_shape = shape;
  Event("shape " + std::to_string(shape.start) + "," + std::to_string(shape.end));
}

void FakePlatform::ScrollUp(uint8_t top, uint8_t bottom, uint8_t lines, uint8_t attribute) {
  ++scrolls;
  const int height = bottom - top + 1;
  const int shift = (lines == 0 || lines >= height) ? height : lines;
  for (int row = top; row <= bottom; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const int source = row + shift;
      Cell& target = cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
      target = source <= bottom ? cells[static_cast<std::size_t>((source - 1) * columns + column - 1)]
                                : Cell{' ', attribute};
    }
  }
}

void FakePlatform::PutCells(uint8_t row, uint8_t column, const uint8_t* bytes, std::size_t count,
                            uint8_t attribute) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>((row - 1) * columns + column - 1) + i;
    if (column + i > columns || at >= cells.size()) break;  // a row never spills
    cells[at] = Cell{bytes[i], attribute};
  }
  const std::size_t after = column + count;
  cursor = CursorPosition{row, static_cast<uint8_t>(after > columns ? columns : after)};
}

void FakePlatform::LoadPalette(const uint8_t (&registers)[16], uint8_t border) {
  palette.assign(registers, registers + 16);
  palette.push_back(border);
}

std::string FakePlatform::Row(int row) const {
  std::string text;
  for (int column = 1; column <= columns; ++column) text.push_back(static_cast<char>(CellAt(row, column).character));
  return text;
}

const Cell& FakePlatform::CellAt(int row, int column) const {
  return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
}

void FakePlatform::FillScreen(char character) {
  for (Cell& cell : cells) cell = Cell{static_cast<uint8_t>(character), 7};
}

std::optional<HostRequestDetail> FakePlatform::AppendToLog(std::string_view path, std::string_view line) {
  if (log_refusal) return HostRequestDetail{std::string(path), false, *log_refusal};
  logs[std::string(path)] += line;
  return std::nullopt;
}

int RunToExit(FakePlatform& pc, const ProgramInfo& program, RunSequence run, const RunOptions& options) {
  try {
    RunProgram(pc, program, run, options);
  } catch (const FakeExit& exit) {
    return exit.code;
  }
}

}  // namespace chtbcn::testing
