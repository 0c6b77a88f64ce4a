// A whole run on the fake PC with a fuzzed configuration and node data file, and
// with the console flags taken from the input: every run ends through the
// termination sequence with exit code 0, at most one prompt, one line on
// standard error for each failure report, no file left open, and break checking
// as it was. The check of the same tree writes nothing, opens nothing for
// writing, and agrees with the run: its exit status, the report and the
// diagnostic line are the run's. The input also picks the tree's shape: the node
// data file missing, the plain bulletin read-only, the directory full.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bulletin/check_report.h"
#include "bulletin/run_sequence.h"
#include "runtime/termination.h"
#include "testing/fake_platform.h"

using namespace chtbcn;

namespace {

// The tree of the input, on a fake PC.
void MakeTree(testing::FakePlatform& pc, const std::string& config, const std::string& node, unsigned shape) {
  pc.AddFile("C:\\BBS\\CHTBCN.CFG", config);
  pc.AddDirectory("C:\\BBS\\NODES");
  if ((shape & 1) == 0) pc.AddFile("C:\\BBS\\NODES\\NODE.DAT", node);
  if ((shape & 2) != 0) pc.AddFile("C:\\BBS\\CHAT.BBS", "old").read_only = true;
  if ((shape & 4) != 0) pc.drives['C'].directory_full = true;
}

// The text behind `head` up to the end of its line; empty when there is none.
std::string LineAfter(const std::string& text, const std::string& head) {
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return std::string();
  const std::size_t from = at + head.size();
  return text.substr(from, text.find_first_of("\r\n", from) - from);
}

// A disagreement: what the check said and what the run did, then the end.
[[noreturn]] void Finding(const char* what, const std::string& check, const testing::FakePlatform& run) {
  std::fprintf(stderr, "finding: %s\n--- check:\n%s\n--- run's standard output:\n%s\n--- run's standard error:\n%s\n", what,
               check.c_str(), run.standard_output.c_str(), run.standard_error.c_str());
  std::abort();
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned flags = data[0];
  const std::size_t config_size = std::min<std::size_t>(size - 3, data[1] | (data[2] << 8));
  const std::string config(reinterpret_cast<const char*>(data + 3), config_size);
  const std::string node(reinterpret_cast<const char*>(data + 3 + config_size), size - 3 - config_size);

  testing::FakePlatform pc;
  pc.stdout_is_console = (flags & 1) != 0;
  pc.stdin_is_console = (flags & 2) != 0;
  if (flags & 4) pc.SetScreen(1, 40, 25, Adapter::kVga);
  pc.cursor = CursorPosition{static_cast<uint8_t>(1 + (flags >> 3) % 25), 1};
  const unsigned shape = (flags >> 5) & 7;
  MakeTree(pc, config, node, shape);
  const ProgramInfo program = bulletin::ThisProgram();
  if (testing::RunToExit(pc, program, bulletin::RunSequence) != 0) std::abort();
  if (pc.key_reads > 1 || Count(pc.standard_output, "Hit any key to return to system") != pc.key_reads) std::abort();
  if (pc.open_handles() != 0) std::abort();
  if (!pc.break_check) std::abort();
  const std::size_t reports = Count(pc.standard_output, " in module CHTBCN   at address ");
  if (Count(pc.standard_error, "\n") != reports || Count(pc.standard_error, "chtbcn: ") < reports) std::abort();

  testing::FakePlatform tree;
  MakeTree(tree, config, node, shape);
  const bulletin::CheckResult check = bulletin::CheckReport(tree, tree, program, (flags & 1) != 0);
  if (tree.CountCalls("write") + tree.CountCalls("create") + tree.CountCalls("replace") != 0) std::abort();
  for (const testing::FakeCall& call : tree.calls) {
    if (call.service == "open" && call.count != static_cast<uint32_t>(Access::kRead)) std::abort();
  }
  if (tree.open_handles() != 0 || !tree.standard_output.empty() || !tree.standard_error.empty()) std::abort();
  // The verdict is the run's.
  if (check.exit_status != (reports == 0 ? 0 : 1)) Finding("the exit status", check.text, pc);
  if (reports != 0) {
    // The run's first report: the line that names the module.
    const std::string& out = pc.standard_output;
    const std::size_t module = out.find(" in module ");
    const std::size_t start = module == std::string::npos ? 0 : out.find_last_of('\n', module) + 1;
    const std::string report = LineAfter(out.substr(start), "");
    // Lines as the check starts them: an entry's bytes are shown with LF escaped.
    const std::string said =
        LineAfter(check.text, "\nA run would fail: exit status 1 with --exit-code (0 without it). It would report:\n  ");
    if (said.rfind(report, 0) != 0) Finding("the report", check.text, pc);
    const std::string diagnostic = pc.standard_error.substr(0, pc.standard_error.find('\n'));
    if (LineAfter(check.text, "\n  and on standard error: ") != diagnostic) {
      Finding("the diagnostic line", check.text, pc);
    }
  }
  if (pc.stdout_is_console && pc.cursor_shape.start & kCursorOff) std::abort();  // the cursor is shown again
  return 0;
}
