#include "runtime/diagnostic.h"

namespace chtbcn {
namespace {

// A line holds no control bytes of its own: a name with a line end in it stays
// one line.
void AppendVisible(std::string& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      line.append("\\x").push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 0x0F]);
    } else {
      line.push_back(c);
    }
  }
}

}  // namespace

std::string DiagnosticLine(std::string_view program, const RequestDescription& what, const RequestEvent& event,
                           std::string_view report) {
  const FileChannels::Subject* subject = what.concerns_file ? &event.subject : nullptr;
  // The host's words, where it had any: of a host file, or of the drive that
  // could not give a name its current directory.
  const HostRequestDetail* detail = subject != nullptr ? &event.detail : nullptr;
  std::string line(program);
  line.append(": ");
  AppendVisible(line, what.doing);
  if (subject != nullptr && !subject->name.empty()) {
    line.append(subject->full ? " " : " named \"");
    AppendVisible(line, subject->name);
    if (!subject->full) line.append("\"");
  }
  if (detail != nullptr && !detail->path.empty()) {
    line.append(detail->lookup_stopped ? " (lookup stopped in host folder " : " (host path ");
    AppendVisible(line, detail->path);
    line.append(")");
  }
  if (detail != nullptr && !detail->message.empty()) {
    line.append(": ");
    AppendVisible(line, detail->message);
  }
  line.append(": ");
  AppendVisible(line, report);
  line.push_back('\n');
  return line;
}

std::string StartupDiagnosticLine(std::string_view program, std::string_view report, std::string_view detail) {
  std::string line(program);
  line.append(": starting up: ");
  AppendVisible(line, report);
  if (!detail.empty()) {
    line.append(": ");
    AppendVisible(line, detail);
  }
  line.push_back('\n');
  return line;
}

}  // namespace chtbcn
