// A whole run on the fake PC with a fuzzed configuration and node data file, and
// with the console flags taken from the input: every run ends through the
// termination sequence with exit code 0, at most one prompt, one line on
// standard error for each failure report, no file left open, and break checking
// as it was. The check of the same tree writes nothing and agrees with the run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bulletin/check_report.h"
#include "bulletin/run_sequence.h"
#include "runtime/termination.h"
#include "testing/fake_platform.h"

using namespace chtbcn;

namespace {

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
  pc.AddFile("C:\\BBS\\CHTBCN.CFG", config);
  pc.AddDirectory("C:\\BBS\\NODES");
  pc.AddFile("C:\\BBS\\NODES\\NODE.DAT", node);
  const ProgramInfo program = bulletin::ThisProgram();
  if (testing::RunToExit(pc, program, bulletin::RunSequence) != 0) std::abort();
  if (pc.key_reads > 1 || Count(pc.standard_output, "Hit any key to return to system") != pc.key_reads) std::abort();
  if (pc.open_handles() != 0) std::abort();
  if (!pc.break_check) std::abort();
  const std::size_t reports = Count(pc.standard_output, " in module CHTBCN   at address ");
  if (Count(pc.standard_error, "\n") != reports || Count(pc.standard_error, "chtbcn: ") < reports) std::abort();

  testing::FakePlatform tree;
  tree.AddFile("C:\\BBS\\CHTBCN.CFG", config);
  tree.AddDirectory("C:\\BBS\\NODES");
  tree.AddFile("C:\\BBS\\NODES\\NODE.DAT", node);
  const bulletin::CheckResult check = bulletin::CheckReport(tree, program, (flags & 1) != 0);
  if (tree.CountCalls("write") + tree.CountCalls("create") + tree.CountCalls("replace") != 0) std::abort();
  if (tree.open_handles() != 0 || !tree.standard_output.empty() || !tree.standard_error.empty()) std::abort();
  if (check.exit_status != (reports == 0 ? 0 : 1)) std::abort();
  if (pc.stdout_is_console && pc.cursor_shape.start & kCursorOff) std::abort();  // the cursor is shown again
  return 0;
}
