#include "bulletin/check_report.h"

#include <optional>
#include <vector>

#include "bulletin/bulletin_files.h"
#include "bulletin/config_file.h"
#include "bulletin/node_status.h"
#include "bulletin/run_sequence.h"
#include "runtime/dry_run_platform.h"
#include "runtime/errors.h"
#include "runtime/file_names.h"
#include "runtime/name_part.h"

namespace chtbcn::bulletin {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr std::size_t kShownBytes = 160;  // of a long entry, the first bytes only

struct EntryMeaning {
  const char* name;
  const char* feeds;
};
constexpr EntryMeaning kEntries[kEntryCount] = {
    {"", "nothing: it is read and not used"},
    {"display name", "line 2 of both bulletins, in front of \" is: \""},
    {"node directory", "the folder of NODE.DAT (\"/\" appended unless it ends in one)"},
    {"bulletin base name", "the name of both bulletins, with .BBS and .ANS appended"},
    {"header line", "line 1 of both bulletins"},
    {"footer line", "line 4 of both bulletins"},
};

void AppendHex(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

// Printable ASCII as it stands, every other byte named in angle brackets.
void AppendVisibleByte(std::string& out, uint8_t byte) {
  switch (byte) {
    case '\r': out.append("<CR>"); return;
    case '\n': out.append("<LF>"); return;
    case '\t': out.append("<TAB>"); return;
    case kEsc: out.append("<ESC>"); return;
    default: break;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('<');
  AppendHex(out, byte);
  out.push_back('>');
}

std::string Visible(std::string_view bytes, std::size_t limit = std::string_view::npos) {
  std::string out;
  const std::size_t shown = bytes.size() < limit ? bytes.size() : limit;
  for (std::size_t i = 0; i < shown; ++i) AppendVisibleByte(out, static_cast<uint8_t>(bytes[i]));
  return out;
}

std::string Quoted(std::string_view bytes) {
  std::string out = "\"" + Visible(bytes, kShownBytes) + "\"";
  if (bytes.size() > kShownBytes) out += "... (" + std::to_string(bytes.size()) + " bytes in all)";
  return out;
}

// Bytes 0x80 and up that form a UTF-8 sequence of two to four bytes.
bool HasUtf8Sequence(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                                 ? 4
                                                                                              : 0;
    if (length == 0 || i + length > bytes.size()) continue;
    bool continued = true;
    for (std::size_t k = 1; k < length; ++k) {
      continued = continued && (static_cast<uint8_t>(bytes[i + k]) & 0xC0) == 0x80;
    }
    if (continued) return true;
  }
  return false;
}

// The parts of a name from the configuration that the file-name rules shorten:
// each as written and as the rules make it.
std::vector<std::pair<std::string, std::string>> ShortenedParts(std::string_view name) {
  std::vector<std::pair<std::string, std::string>> shortened;
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  while (!name.empty()) {
    std::size_t cut = 0;
    while (cut < name.size() && name[cut] != '/' && name[cut] != '\\') ++cut;
    const std::string_view part = name.substr(0, cut);
    std::string form;
    if (!part.empty() && part != "." && part != ".." && AppendDosPart(part, false, form)) {
      std::string upper(part);
      for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      if (form != upper) shortened.emplace_back(std::string(part), form);
    }
    name.remove_prefix(cut < name.size() ? cut + 1 : cut);
  }
  return shortened;
}

// One entry as the run's reader took it, and what ended it.
struct ReadEntryResult {
  std::string bytes;
  std::string ended_by;
};

class Check {
 public:
  Check(Platform& host, const ProgramInfo& program, bool terminal)
      : host_(host), program_(program), terminal_(terminal), dry_(host), console_(dry_),
        runtime_(dry_, console_, program.string_budget) {}

  CheckResult Run() {
    SetFailureHandler(nullptr, nullptr);  // a failure comes back here as RunFailure
    out_ += "What a run of chtbcn here would do (nothing is written):\n";
    if (HostServes()) {
      Location();
      Configuration();
      NodeDataFile();
      Bulletin("Plain bulletin", kPlainExtension);
      Bulletin("Colour bulletin", kColourExtension);
    }
    WholeRun();
    return CheckResult{std::move(out_), exit_status_};
  }

 private:
  void Line(const std::string& text) { out_ += text + "\n"; }

  void HostPlace(const std::optional<HostFileFacts>& facts) {
    if (!facts) {
      Line("  host path: none (the drive does not exist)");
    } else if (!facts->unavailable.empty()) {
      Line("  host path: none; " + facts->unavailable);
    } else if (facts->lookup_stopped) {
      Line("  host path: not found; the lookup stopped in " + facts->path);
    } else {
      Line("  host path: " + facts->path + (facts->dosbox_short_name ? " (DOSBox's short name for it)" : ""));
    }
  }

  std::string Failure(uint16_t code) { return "\"" + std::string(ReportText(code)) + "\""; }

  void Location() {
    const char drive = host_.CurrentDrive();
    const std::optional<std::string> directory = host_.CurrentDirectory(drive);
    std::string dos = std::string(1, drive) + ":\\" + directory.value_or("");
    Line("Current drive and directory: " + (directory ? dos : std::string(1, drive) + ": (no current directory)"));
    if (directory) {
      const std::optional<HostFileFacts> facts = host_.InspectFile(dos);
      if (facts && !facts->lookup_stopped) Line("  host folder: " + facts->path);
    }
    const HostDriveTable table = host_.DriveTable();
    if (table.mapped) {
      Line("Drives:");
      for (const HostDrive& mapped : table.drives) {
        Line("  " + std::string(1, mapped.letter) + ": " + mapped.folder + " (" + mapped.origin + ")" +
             (mapped.state.empty() ? std::string() : ", " + mapped.state));
      }
      for (const std::string& note : table.notes) Line("  note: " + note);
    }
  }

  // A host that cannot serve a run at all: the run ends before it reads anything.
  bool HostServes() {
    const std::optional<StartupProblem> problem = host_.HostStartupProblem();
    if (!problem) return true;
    Line("");
    Line("The host cannot serve a run: " + problem->report + ": " + problem->detail);
    return false;
  }

  void Configuration() {
    Line("");
    try {
      runtime_.Open(kConfigurationName, 1, kDefaultRecordLength, FileMode::kInput);
    } catch (const RunFailure& failure) {
      const FileChannels::Subject subject = runtime_.files().subject();
      Line("Configuration: " + subject.name);
      HostPlace(host_.InspectFile(subject.name));
      const HostRequestDetail detail = dry_.LastRequestDetail();
      Line("  cannot be opened: " + Failure(failure.code) +
           (detail.message.empty() ? std::string() : " (" + detail.message + ")"));
      return;
    }
    const std::string name = runtime_.files().Find(1)->full_name;
    Line("Configuration: " + name);
    HostPlace(host_.InspectFile(name));

    std::optional<uint16_t> stopped;
    std::size_t offset = 0;
    for (int n = 1; n <= kEntryCount && !stopped; ++n) {
      try {
        const ByteString entry = ReadEntry(runtime_, 1);
        entries_.push_back(ReadEntryResult{std::string(entry.view()), EndedBy(name, offset, entry.view())});
      } catch (const RunFailure& failure) {
        stopped = failure.code;
      }
    }
    runtime_.Close(1);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string meaning = *kEntries[i].name ? std::string(" (") + kEntries[i].name + ")" : std::string();
      Line("  entry " + std::to_string(i + 1) + meaning + ": " + Quoted(entries_[i].bytes) + ", ended by " +
           entries_[i].ended_by);
      Line("      feeds: " + std::string(kEntries[i].feeds));
    }
    Warnings(stopped);
  }

  // What ended the entry just read, from where the reader left the channel.
  std::string EndedBy(const std::string& name, std::size_t& offset, std::string_view entry) {
    const FileChannel& channel = *runtime_.files().Find(1);
    const std::string& bytes = dry_.read().count(name) ? dry_.read().at(name) : std::string();
    const std::size_t after = bytes.size() - (channel.bytes_in_buffer - channel.position);
    std::size_t kept = 0;  // the bytes of the entry, NUL bytes (which it drops) not counted
    for (std::size_t i = offset; i < after; ++i) kept += bytes[i] != '\0';
    const std::size_t ending = kept - entry.size();
    offset = after;
    if (ending == 2) return "CR LF";
    if (ending == 1) return "CR alone";
    if (after < bytes.size() && static_cast<uint8_t>(bytes[after]) == kCtrlZ) return "a Ctrl-Z";
    return "the end of the file";
  }

  void Warnings(std::optional<uint16_t> stopped) {
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string& bytes = entries_[i].bytes;
      const std::string which = "entry " + std::to_string(i + 1);
      if (bytes.find('\n') != std::string::npos) {
        warnings.push_back(which + " holds LF bytes: Unix line ends? An LF never ends an entry; end each line "
                                   "with CR LF (" + std::string(CrLfAdvice()) + ")");
      }
      if (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\t')) {
        warnings.push_back(which + " ends in blanks, which are part of it");
      }
      if ((i == 4 || i == 5) && HasUtf8Sequence(bytes)) {
        warnings.push_back(which + " holds UTF-8 sequences beyond ASCII: a DOS terminal shows each as two or "
                                   "three glyphs");
      }
      if (i == 2 && (bytes.empty() || (bytes.back() != '/' && bytes.back() != '\\'))) {
        warnings.push_back(which + " ends in neither \"/\" nor \"\\\": a run appends \"/\"");
      }
      if (i == 2 || i == 3) {
        for (const auto& [part, form] : ShortenedParts(bytes)) {
          warnings.push_back(which + ": \"" + Visible(part) + "\" is longer than DOS allows; the file-name rules "
                                     "make it \"" + Visible(form) + "\"");
        }
      }
    }
    if (stopped) {
      warnings.push_back("only " + std::to_string(entries_.size()) + " of 6 entries: a run stops reading entry " +
                         std::to_string(entries_.size() + 1) + " with " + Failure(*stopped));
    }
    for (const std::string& warning : warnings) Line("  warning: " + warning);
  }

  void NodeDataFile() {
    Line("");
    if (entries_.size() < 3) {
      Line("Node data file: not known (the configuration has no node directory)");
      return;
    }
    NodeRecord record;
    std::optional<uint16_t> failed;
    try {
      ByteString directory = WithFinalSeparator(runtime_, runtime_.String(entries_[2].bytes));
      (void)ReadNodeStatus(runtime_, directory.view(), record);
    } catch (const RunFailure& failure) {
      failed = failure.code;
    }
    const FileChannels::Subject subject = runtime_.files().subject();
    Line("Node data file: " + (subject.full ? subject.name : "\"" + Visible(subject.name) + "\" as written"));
    if (failed) {
      if (subject.full) HostPlace(host_.InspectFile(subject.name));
      const HostRequestDetail detail = dry_.LastRequestDetail();
      Line("  a run fails here: " + Failure(*failed) +
           (detail.message.empty() ? std::string() : " (" + detail.message + ")"));
      return;
    }
    const std::optional<HostFileFacts> facts = host_.InspectFile(subject.name);
    HostPlace(facts);
    if (dry_.created().count(subject.name) != 0) {
      Line("  exists: no; a run creates it empty (this check does not), and reads zeros");
    } else if (facts) {
      Line("  exists: yes, " + std::to_string(facts->size) + " bytes");
    }
    const unsigned word = AvailabilityWord(record);
    std::string hex = "0x";
    AppendHex(hex, static_cast<uint8_t>(word >> 8));
    AppendHex(hex, static_cast<uint8_t>(word & 0xFF));
    Line("  availability word (bytes 115 and 116): " + hex + ", status text \"" + std::string(StatusText(record)) +
         "\"");
  }

  void Bulletin(const char* what, std::string_view extension) {
    Line("");
    if (entries_.size() < 4) {
      Line(std::string(what) + ": not known (the configuration has no bulletin base name)");
      return;
    }
    std::string name = entries_[3].bytes;
    name.append(extension);
    ClassifiedName classified;
    try {
      if (name.size() > kMaxEntryLength + 1) Raise(err::kIllegalFunctionCall);
      classified = ClassifyName(name, dry_);
    } catch (const RunFailure& failure) {
      Line(std::string(what) + ": \"" + Visible(name, kShownBytes) + "\" as written");
      Line("  a run fails here: " + Failure(failure.code));
      return;
    }
    if (classified.device != Device::kNone) {
      const char* road = classified.device == Device::kScrn   ? ": a run shows it on the screen"
                         : classified.device == Device::kCons ? ": a run writes it to standard output"
                                                              : "";
      Line(std::string(what) + ": the device " + Visible(name) + road);
      return;
    }
    Line(std::string(what) + ": " + classified.full_name);
    const std::optional<HostFileFacts> facts = host_.InspectFile(classified.full_name);
    HostPlace(facts);
    if (!facts || facts->lookup_stopped || !facts->unavailable.empty()) return;
    if (facts->exists) {
      Line(std::string("  exists: yes, ") + (facts->directory          ? std::string("a folder")
                                              : facts->character_device ? std::string("a character device")
                                                                        : std::to_string(facts->size) + " bytes"));
    } else {
      Line("  exists: no; a run creates it");
    }
    const OutputPlan plan = host_.PlanOutput(classified.full_name);
    if (facts->writable && plan != OutputPlan::kRefused) {
      Line("  a run can write it: yes, " + std::string(HowWritten(plan)));
    } else {
      Line("  a run can write it: no (" +
           (facts->not_writable_because.empty() ? std::string("the host refuses it") : facts->not_writable_because) +
           ")");
    }
    for (const std::string& twin : facts->case_twins) Line("  differs only in letter case: " + twin);
    if (!facts->case_twins.empty()) {
      Line("  (a run takes the exact name, else the first of these in byte order)");
    }
  }

  // How the run puts a bulletin on the host, in the words of the whole-bulletin rules.
  static std::string_view HowWritten(OutputPlan plan) {
    switch (plan) {
      case OutputPlan::kReplacedWhole: return "replaced whole";
      case OutputPlan::kInPlaceDevice: return "written in place (a character device)";
      case OutputPlan::kInPlaceHardLinks: return "written in place (its other names must see the new text)";
      case OutputPlan::kInPlaceOwner: return "written in place (a new file could not have its owner or group)";
      case OutputPlan::kInPlaceDirectory: return "written in place (its folder takes no new file)";
      case OutputPlan::kInPlaceAttributes: return "written in place (extended attributes a new file would lack)";
      case OutputPlan::kInPlaceAccessList:
        return "written in place (an access-control list that a new file in its folder would not get)";
      case OutputPlan::kInPlaceMountPoint: return "written in place (a mount point: no other file can take its place)";
      case OutputPlan::kInPlaceAppendOnly: return "written in place (its folder is append-only and gives up no name)";
      case OutputPlan::kInPlaceNamesTaken:
        return "written in place (its temporary names are taken by files that are not the run's)";
      case OutputPlan::kDependsOnProcessId:
        return "replaced whole, or written in place if the temporary names of the run's process id are taken: "
               "only the run can know";
      case OutputPlan::kInPlaceHost: return "written in place (this host writes every bulletin in place)";
      case OutputPlan::kRefused: break;
    }
    return "refused";
  }

  void WholeRun() {
    DryRunPlatform run(host_);
    uint8_t status = 0;
    try {
      RunProgram(run, program_, RunSequence, RunOptions{true});
    } catch (const DryRunEnd& end) {
      status = end.exit_code;
    }
    exit_status_ = status;
    struct Shown {
      const char* what;
      std::string_view extension;
      bool colour;
    } shown[] = {{"plain", kPlainExtension, false}, {"colour", kColourExtension, true}};
    for (const Shown& bulletin : shown) {
      Line("");
      const std::string* bytes = nullptr;  // the run writes its two bulletins and nothing else
      for (const auto& [full_name, written] : run.written()) {
        const std::string_view name = full_name;
        if (name.size() >= 4 && name.substr(name.size() - 4) == bulletin.extension) bytes = &written;
      }
      if (bytes == nullptr) {
        Line(std::string("The ") + bulletin.what + " bulletin: a run would not write it");
        continue;
      }
      Line(std::string("The ") + bulletin.what + " bulletin as a run would write it (" +
           std::to_string(bytes->size()) + " bytes" +
           (bulletin.colour ? terminal_ ? ", in its colours" : ", escapes shown as <ESC>" : "") + "):");
      ShowBulletin(*bytes, bulletin.colour && terminal_);
    }
    Line("");
    if (status == 0) {
      Line("A run would succeed: exit status 0.");
    } else {
      Line("A run would fail: exit status 1 with --exit-code (0 without it). It would report:");
      Line("  " + Visible(ReportOf(run.standard_output())));
      std::string diagnostic = run.standard_error();
      while (!diagnostic.empty() && diagnostic.back() == '\n') diagnostic.pop_back();
      if (!diagnostic.empty()) Line("  and on standard error: " + diagnostic);
    }
  }

  // The report lines of what the run showed: everything behind the banner.
  static std::string ReportOf(const std::string& shown) {
    std::string_view rest = shown;
    for (const std::string_view banner : {kTitleLine, kCreditLine}) {
      if (rest.substr(0, banner.size()) == banner && rest.substr(banner.size(), 2) == "\r\n") {
        rest.remove_prefix(banner.size() + 2);
      }
    }
    while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    return std::string(rest);
  }

  // Line by line behind "  | "; in colour, the SGR controls go to the terminal.
  void ShowBulletin(const std::string& bytes, bool colour) {
    std::string line = "  | ";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<uint8_t>(bytes[i]);
      if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        if (colour) line += "\x1b[0m";
        Line(line);
        line = "  | ";
        ++i;
        continue;
      }
      if (colour && byte == kEsc && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
        if (end < bytes.size() && bytes[end] == 'm') {
          line.append(bytes, i, end + 1 - i);
          i = end;
          continue;
        }
      }
      AppendVisibleByte(line, byte);
    }
    if (line != "  | ") Line(line + (colour ? "\x1b[0m" : "") + " (no line end)");
  }

  Platform& host_;
  const ProgramInfo& program_;
  bool terminal_ = false;
  DryRunPlatform dry_;
  Console console_;
  Runtime runtime_;
  std::vector<ReadEntryResult> entries_;
  uint8_t exit_status_ = 0;
  std::string out_;
};

}  // namespace

std::string_view CrLfAdvice(HostSystem system) {
  // Windows has no unix2dos; PowerShell writes the lines it reads with CR LF.
  if (system == HostSystem::kWindows) return "powershell -Command \"(Get-Content CHTBCN.CFG) | Set-Content CHTBCN.CFG\"";
  return "unix2dos CHTBCN.CFG";
}

CheckResult CheckReport(Platform& host, const ProgramInfo& program, bool terminal) {
  return Check(host, program, terminal).Run();
}

uint8_t CheckTree(Platform& host, const ProgramInfo& program) {
  const DosResult info = host.DeviceInformation(dos::kStandardOutput);
  const bool terminal = info.ok() && (info.value & dos::kDeviceCharacter) != 0 &&
                        (info.value & dos::kDeviceConsoleOutput) != 0;
  const CheckResult result = CheckReport(host, program, terminal);
  host.WriteStandardOutputText(result.text);
  return result.exit_status;
}

}  // namespace chtbcn::bulletin
