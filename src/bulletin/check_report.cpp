#include "bulletin/check_report.h"

#include <map>
#include <optional>
#include <vector>

#include "bulletin/node_status.h"
#include "bulletin/run_requests.h"
#include "bulletin/run_sequence.h"
#include "bulletin/standard_output.h"
#include "runtime/dry_run_platform.h"
#include "runtime/errors.h"
#include "runtime/file_names.h"
#include "runtime/name_part.h"
#include "runtime/request_events.h"

namespace chtbcn::bulletin {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr std::size_t kShownBytes = 160;  // of a long entry, the first bytes only

// What each entry of the configuration is, by the request that reads it.
struct EntryMeaning {
  Request request;
  const char* name;
  const char* feeds;
};
constexpr EntryMeaning kEntries[] = {
    {Request::kReadEntry1, "", "nothing: it is read and not used"},
    {Request::kReadEntry2, "display name", "line 2 of both bulletins, in front of \" is: \""},
    {Request::kReadEntry3, "node directory", "the folder of NODE.DAT"},
    {Request::kReadEntry4, "bulletin base name", "the name of both bulletins, with .BBS and .ANS appended"},
    {Request::kReadEntry5, "header line", "line 1 of both bulletins"},
    {Request::kReadEntry6, "footer line", "line 4 of both bulletins"},
};

// The requests of each part of the run, first to last.
struct Part {
  Request first;
  Request last;
};
constexpr Part kConfigurationPart{Request::kOpenConfiguration, Request::kCloseConfiguration};
constexpr Part kNodePart{Request::kNodeDirectoryLastCharacter, Request::kCloseNodeFile};

struct BulletinPart {
  const char* title;   // "Plain bulletin"
  const char* what;    // "plain"
  Request name;        // the request that joins its name
  Request open;
  Request last;
  bool colour;
};
constexpr BulletinPart kBulletins[] = {
    {"Plain bulletin", "plain", Request::kPlainName, Request::kOpenPlain, Request::kClosePlain, false},
    {"Colour bulletin", "colour", Request::kColourName, Request::kOpenColour, Request::kCloseColour, true},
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

// Of a long run of bytes, the first ones and the last few: where it ends shows.
std::string QuotedEnds(std::string_view bytes) {
  constexpr std::size_t kTail = 8;
  if (bytes.size() <= kShownBytes + kTail) return "\"" + Visible(bytes) + "\"";
  return "\"" + Visible(bytes.substr(0, kShownBytes)) + "\"...\"" + Visible(bytes.substr(bytes.size() - kTail)) +
         "\" (" + std::to_string(bytes.size()) + " bytes in all)";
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

// The name as the configuration wrote it ends the full name that the file-name
// rules made of it, letter case aside: they only put drive and directory in front.
bool RulesKeptTheName(std::string_view written, std::string_view full_name) {
  if (written.size() >= 2 && written[1] == ':') written.remove_prefix(2);
  return written.size() <= full_name.size() &&
         EqualsIgnoringCase(written, full_name.substr(full_name.size() - written.size()));
}

// Every request of the run, once it is over.
class Recorder : public RequestObserver {
 public:
  void Served(const RequestEvent& event) override { events_[event.request] = event; }

  const RequestEvent* Of(Request request) const {
    auto it = events_.find(static_cast<uint16_t>(request));
    return it == events_.end() ? nullptr : &it->second;
  }
  // The request of `part` that failed, if one did.
  const RequestEvent* FailedIn(Request first, Request last) const {
    for (auto it = events_.lower_bound(static_cast<uint16_t>(first));
         it != events_.end() && it->first <= static_cast<uint16_t>(last); ++it) {
      if (it->second.code != 0) return &it->second;
    }
    return nullptr;
  }
  bool Reached(Request first, Request last) const {
    auto it = events_.lower_bound(static_cast<uint16_t>(first));
    return it != events_.end() && it->first <= static_cast<uint16_t>(last);
  }

 private:
  std::map<uint16_t, RequestEvent> events_;
};

class Check {
 public:
  Check(Platform& host, HostInspection& inspection, const ProgramInfo& program, bool terminal)
      : inspection_(inspection), program_(program), terminal_(terminal), dry_(host, inspection) {}

  CheckResult Run() {
    try {
      RunOptions options{true, &recorder_};
      RunProgram(dry_, program_, RunSequence, options);
    } catch (const DryRunEnd& end) {
      exit_status_ = end.exit_code;
    }
    out_ += "What a run of chtbcn here would do (nothing is written):\n";
    Location();
    if (recorder_.Reached(kConfigurationPart.first, kConfigurationPart.last)) {
      Configuration();
      NodeDataFile();
      for (const BulletinPart& bulletin : kBulletins) Bulletin(bulletin);
      for (const BulletinPart& bulletin : kBulletins) BulletinText(bulletin);
    } else if (exit_status_ != 0) {
      Line("");
      Line("The host cannot serve a run: " + Visible(ReportOf(dry_.standard_output())));
    }
    Verdict();
    return CheckResult{std::move(out_), exit_status_};
  }

 private:
  void Line(const std::string& text) { out_ += text + "\n"; }

  std::string Failure(uint16_t code) { return "\"" + std::string(ReportText(code)) + "\""; }
  std::string Failure(const RequestEvent& event) {
    std::string text = Failure(event.code);
    if (!event.detail.message.empty()) text += " (" + event.detail.message + ")";
    return text;
  }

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

  void Location() {
    const char drive = dry_.CurrentDrive();
    const std::optional<std::string> directory = dry_.CurrentDirectory(drive);
    const std::string dos = std::string(1, drive) + ":\\" + directory.value_or("");
    Line("Current drive and directory: " + (directory ? dos : std::string(1, drive) + ": (no current directory)"));
    if (directory) {
      const std::optional<HostFileFacts> facts = inspection_.InspectFile(dos);
      if (facts && !facts->lookup_stopped && facts->unavailable.empty()) Line("  host folder: " + facts->path);
    }
    const HostDriveTable table = inspection_.DriveTable();
    if (!table.mapped) return;
    Line("Drives:");
    for (const HostDrive& mapped : table.drives) {
      Line("  " + std::string(1, mapped.letter) + ": " + mapped.folder + " (" + mapped.origin + ")" +
           (mapped.state.empty() ? std::string() : ", " + mapped.state));
    }
    for (const std::string& note : table.notes) Line("  note: " + note);
  }

  void Configuration() {
    Line("");
    const RequestEvent* open = recorder_.Of(Request::kOpenConfiguration);
    if (open == nullptr) return;
    const std::string& name = open->subject.name;
    Line("Configuration: " + name);
    HostPlace(inspection_.InspectFile(name));
    if (open->code != 0) {
      Line("  cannot be opened: " + Failure(*open));
      return;
    }
    const auto read = dry_.read().find(name);
    const std::string_view bytes = read == dry_.read().end() ? std::string_view() : std::string_view(read->second);
    std::vector<std::string> warnings;
    int entry_number = 0;
    for (const EntryMeaning& meaning : kEntries) {
      ++entry_number;
      const RequestEvent* entry = recorder_.Of(meaning.request);
      if (entry == nullptr) break;
      const std::string which = "entry " + std::to_string(entry_number);
      if (entry->code != 0) {
        warnings.push_back("only " + std::to_string(entry_number - 1) + " of 6 entries: a run stops reading " +
                           which + " with " + Failure(*entry));
        break;
      }
      const std::string_view taken = entry->input_end <= bytes.size() && entry->input_start <= entry->input_end
                                         ? bytes.substr(entry->input_start, entry->input_end - entry->input_start)
                                         : std::string_view();
      const std::string then = !entry->end_of_data ? "" : entry->at_ctrl_z ? ", then a Ctrl-Z" : ", then the end of the file";
      Line("  " + which + (*meaning.name ? std::string(" (") + meaning.name + ")" : std::string()) + ": " +
           Quoted(entry->value) + ", from the bytes " + QuotedEnds(taken) + then);
      Line("      feeds: " + std::string(meaning.feeds));
      Warn(meaning.request, which, entry->value, warnings);
    }
    for (const std::string& warning : warnings) Line("  warning: " + warning);
  }

  // What a sysop may not have meant, from an entry's value as read.
  void Warn(Request request, const std::string& which, const std::string& value, std::vector<std::string>& warnings) {
    if (value.find('\n') != std::string::npos) {
      warnings.push_back(which + " holds LF bytes: Unix line ends? An LF never ends an entry; end each line "
                                 "with CR LF (" + std::string(CrLfAdvice()) + ")");
    }
    if (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
      warnings.push_back(which + " ends in blanks, which are part of it");
    }
    if ((request == Request::kReadEntry5 || request == Request::kReadEntry6) && HasUtf8Sequence(value)) {
      warnings.push_back(which + " holds UTF-8 sequences beyond ASCII: a DOS terminal shows each as two or "
                                 "three glyphs");
    }
  }

  // The file-name rules' work on a name from the configuration, when it is more
  // than putting the drive and directory in front.
  void NameAsMade(const RequestEvent* joined, const RequestEvent& open) {
    if (joined == nullptr || !open.subject.full || !open.subject.on_host) return;
    if (!RulesKeptTheName(joined->value, open.subject.name)) {
      Line("  note: written " + Quoted(joined->value) + "; the file-name rules make it " + open.subject.name);
    }
  }

  // Why a name's DOS form is not the name as written, part by part; and, after
  // a failure that a name's DOS form can give, what is behind it.
  void DosRules(const RequestEvent* joined, const RequestEvent* failed) {
    if (joined == nullptr) return;
    std::string_view written = joined->value;
    if (written.size() >= 2 && written[1] == ':') written.remove_prefix(2);
    std::vector<std::string> rules;
    for (;;) {
      const std::size_t cut = written.find_first_of("\\/");
      const std::string_view part = written.substr(0, cut);
      if (!part.empty() && part != "." && part != "..") {
        std::string form;
        const std::string rule = DosPartRule(part, cut == std::string_view::npos, form);
        if (!rule.empty()) {
          rules.push_back("\"" + Visible(part, kShownBytes) + "\" " + rule +
                          (form.empty() ? std::string() : ", so it is " + Visible(form)));
        }
      }
      if (cut == std::string_view::npos) break;
      written.remove_prefix(cut + 1);
    }
    for (const std::string& rule : rules) Line("  DOS name rule: " + rule);
    if (failed == nullptr) return;
    if (failed->code == msg::ForError(err::kBadFileName) && rules.empty()) {
      Line("  DOS name rule: a full name has at most 129 characters (drive, folders and name; a relative name is "
           "counted from the end of the current folder), and \"..\" goes no higher than the root");
    }
    if (failed->code == msg::ForError(err::kPathNotFound) && !rules.empty() && kThisSystem == HostSystem::kWindows) {
      Line("  (a folder of a long name is found by the short name that Windows made for it, which \"dir /x\" "
           "shows; where the volume makes no short names, give the folder a name of 8.3)");
    }
  }

  void NodeDataFile() {
    Line("");
    const RequestEvent* open = recorder_.Of(Request::kOpenNodeFile);
    if (const RequestEvent* failed = recorder_.FailedIn(kNodePart.first, Request::kJoinNodeFileName)) {
      Line("Node data file: its name cannot be made: " + Failure(*failed));
      return;
    }
    if (open == nullptr) {
      Line("Node data file: not known (the run stops before it)");
      return;
    }
    const FileChannels::Subject& subject = open->subject;
    Line("Node data file: " +
         (subject.full ? subject.name : "\"" + Visible(subject.name, kShownBytes) + "\" as written"));
    if (subject.full && subject.on_host) HostPlace(inspection_.InspectFile(subject.name));
    // A "/" after a "\" ending changes nothing that a DOS name means: only an
    // entry that ends in no separator at all gets the note.
    const RequestEvent* node_directory = recorder_.Of(Request::kReadEntry3);
    const bool ends_in_backslash = node_directory != nullptr && !node_directory->value.empty() &&
                                   node_directory->value.back() == '\\';
    if (recorder_.Of(Request::kNodeDirectorySeparator) != nullptr && !ends_in_backslash) {
      Line("  note: the node directory ends in no separator: a run appends \"/\"");
    }
    NameAsMade(recorder_.Of(Request::kJoinNodeFileName), *open);
    const RequestEvent* failed = recorder_.FailedIn(Request::kOpenNodeFile, kNodePart.last);
    DosRules(recorder_.Of(Request::kJoinNodeFileName), failed);
    if (failed != nullptr) {
      Line("  a run fails here: " + Failure(*failed));
      return;
    }
    if (dry_.created().count(subject.name) != 0) {
      Line("  exists: no; a run creates it empty (this check does not), and reads zeros");
    } else if (const std::optional<HostFileFacts> facts = inspection_.InspectFile(subject.name); facts && facts->exists) {
      Line("  exists: yes, " + (facts->character_device ? std::string("a character device")
                                                        : std::to_string(facts->size) + " bytes"));
    }
    const RequestEvent* record = recorder_.Of(Request::kReadNodeRecord);
    const RequestEvent* status = recorder_.Of(Request::kStatusText);
    if (record == nullptr || status == nullptr || record->record.size() != kNodeRecordLength) return;
    NodeRecord node;
    std::copy(record->record.begin(), record->record.end(), node.bytes);
    const unsigned word = AvailabilityWord(node);
    std::string hex = "0x";
    AppendHex(hex, static_cast<uint8_t>(word >> 8));
    AppendHex(hex, static_cast<uint8_t>(word & 0xFF));
    Line("  availability word (bytes 115 and 116): " + hex + ", status text \"" + status->value + "\"");
  }

  void Bulletin(const BulletinPart& part) {
    Line("");
    const RequestEvent* joined = recorder_.Of(part.name);
    if (joined == nullptr) {
      Line(std::string(part.title) + ": not known (the run stops before it)");
      return;
    }
    if (joined->code != 0) {
      Line(std::string(part.title) + ": its name cannot be made: " + Failure(*joined));
      return;
    }
    const RequestEvent* open = recorder_.Of(part.open);
    if (open == nullptr) return;
    const FileChannels::Subject& subject = open->subject;
    if (!subject.full) {
      Line(std::string(part.title) + ": \"" + Visible(subject.name, kShownBytes) + "\" as written");
    } else if (!subject.on_host) {
      Line(std::string(part.title) + ": the device " + Visible(subject.name) + DeviceRoad(subject.name));
    } else {
      Line(std::string(part.title) + ": " + subject.name);
      const std::optional<HostFileFacts> facts = inspection_.InspectFile(subject.name);
      HostPlace(facts);
      NameAsMade(joined, *open);
      if (facts && !facts->lookup_stopped && facts->unavailable.empty()) {
        Line(facts->exists ? std::string("  exists: yes, ") + (facts->directory          ? std::string("a folder")
                                                                : facts->character_device ? std::string("a character device")
                                                                                          : std::to_string(facts->size) + " bytes")
                           : std::string("  exists: no; a run creates it"));
      }
      const RequestEvent* failed = recorder_.FailedIn(part.open, part.last);
      if (failed == nullptr) {
        const auto plan = dry_.plans().find(subject.name);
        Line("  a run writes it: " + std::string(plan == dry_.plans().end() ? "written in place (a character device)"
                                                                           : HowWritten(plan->second)));
      }
      if (facts) {
        for (const std::string& twin : facts->case_twins) Line("  differs only in letter case: " + twin);
        if (!facts->case_twins.empty()) Line("  (a run takes the exact name, else the first of these in byte order)");
      }
    }
    const RequestEvent* failed = recorder_.FailedIn(part.open, part.last);
    if (!subject.full || subject.on_host) DosRules(joined, failed);  // a device's name follows no file-name rule
    if (failed != nullptr) Line("  a run fails here: " + Failure(*failed));
  }

  // Where the run's own devices take the text.
  std::string DeviceRoad(const std::string& name) {
    try {
      const ClassifiedName classified = ClassifyName(name, dry_);
      if (classified.device == Device::kScrn) return ": a run shows it on the screen";
      if (classified.device == Device::kCons) return ": a run writes it to standard output";
    } catch (const RunFailure&) {
    }
    return "";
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
    return "written in place";
  }

  void BulletinText(const BulletinPart& part) {
    const RequestEvent* open = recorder_.Of(part.open);
    if (open == nullptr || !open->subject.full) return;
    Line("");
    const auto written = dry_.written().find(open->subject.name);
    if (written == dry_.written().end()) {
      Line(std::string("The ") + part.what + " bulletin: a run would not write it");
      return;
    }
    const std::string& bytes = written->second;
    Line(std::string("The ") + part.what + " bulletin as a run would write it (" + std::to_string(bytes.size()) +
         " bytes" + (part.colour ? terminal_ ? ", in its colours" : ", escapes shown as <ESC>" : "") + "):");
    ShowBulletin(bytes, part.colour && terminal_);
  }

  void Verdict() {
    Line("");
    if (exit_status_ == 0) {
      std::string verdict = "A run would succeed: exit status 0";
      const std::vector<std::string>& unknowns = dry_.unknowns();
      for (std::size_t i = 0; i < unknowns.size(); ++i) verdict += (i == 0 ? ", unless " : ", or unless ") + unknowns[i];
      Line(verdict + (unknowns.empty() ? "." : " (this check cannot know that without writing)."));
      return;
    }
    Line("A run would fail: exit status 1 with --exit-code (0 without it). It would report:");
    Line("  " + Visible(ReportOf(dry_.standard_output())));
    std::string diagnostic = dry_.standard_error();
    while (!diagnostic.empty() && diagnostic.back() == '\n') diagnostic.pop_back();
    if (!diagnostic.empty()) Line("  and on standard error: " + diagnostic);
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

  HostInspection& inspection_;
  const ProgramInfo& program_;
  bool terminal_ = false;
  DryRunPlatform dry_;
  Recorder recorder_;
  uint8_t exit_status_ = 0;
  std::string out_;
};

}  // namespace

std::string_view CrLfAdvice(HostSystem system) {
  // Windows has no unix2dos; more, which every Windows has, writes the lines it
  // reads with CR LF.
  if (system == HostSystem::kWindows) return "more < CHTBCN.CFG > CHTBCN.NEW, then move /y CHTBCN.NEW CHTBCN.CFG";
  return "unix2dos CHTBCN.CFG";
}

CheckResult CheckReport(Platform& host, HostInspection& inspection, const ProgramInfo& program, bool terminal) {
  return Check(host, inspection, program, terminal).Run();
}

uint8_t CheckTree(Platform& host, HostInspection& inspection, const ProgramInfo& program) {
  if (!host.ReserveMemory(kCheckDataNeed)) {
    host.WriteStandardError(std::string(program.command_name) + ": --check: the host's data limit is below the " +
                            std::to_string(kCheckDataNeed) + " bytes a check needs; it cannot tell what a run would do\n");
    return kExitFailed;
  }
  const DosResult info = host.DeviceInformation(dos::kStandardOutput);
  const bool terminal = info.ok() && (info.value & dos::kDeviceCharacter) != 0 &&
                        (info.value & dos::kDeviceConsoleOutput) != 0;
  const CheckResult result = CheckReport(host, inspection, program, terminal);
  if (!WriteStandardOutput(host, result.text)) return kExitFailed;
  return result.exit_status;
}

}  // namespace chtbcn::bulletin
