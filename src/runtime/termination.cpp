#include "runtime/termination.h"

#include <new>

#include "runtime/errors.h"

namespace chtbcn {
namespace {

void StartupFailure(Console& console, uint16_t code) { WriteFailureReport(console, code, {}, {}); }

void ReturnPrompt(Platform& platform, Console& console) {
  console.ReportLineEnd();
  console.ReportText(LookUpMessage(msg::kReturnPrompt));
  platform.Pause();
  platform.DiscardTypeAheadAndReadKey();
  console.ReportLineEnd();
}

}  // namespace

void WriteFailureReport(Console& console, uint16_t code, std::string_view module_name, std::string_view location) {
  console.ReportLineEnd();
  console.ReportText(ReportText(code));
  if (!msg::IsStartupFailure(code)) {
    console.ReportText(LookUpMessage(msg::kIn));
    console.ReportText(LookUpMessage(msg::kModule));
    console.ReportText(module_name);
    console.ReportText(LookUpMessage(msg::kAtAddress));
    console.ReportText(location);
  }
  console.ReportLineEnd();
}

void Terminate(Platform& platform, Console& console, FileChannels& files, uint16_t code,
               std::string_view module_name, std::string_view location, bool saved_break_check) {
  bool failed = false;
  for (;;) {
    if (code != 0) {
      failed = true;
      WriteFailureReport(console, code, module_name, location);
    }
    try {
      files.CloseAll();
      break;
    } catch (const RunFailure& failure) {
      code = failure.code;  // the channel is released already: the sequence starts again
    }
  }
  if (failed && !console.output_redirected() && !console.input_redirected()) ReturnPrompt(platform, console);
  console.Finish();
  platform.SetBreakCheck(saved_break_check);
}

int RunProgram(Platform& platform, const ProgramInfo& program, RunSequence run) {
  Console console(platform);
  const DosVersion version = platform.Version();
  if (version.major < 2) return 0;
  if (version.major == 2 && version.minor < 10) {
    StartupFailure(console, msg::kRequiresDos210);
    return 0;
  }
  console.SetUpScreen();
  if (!platform.ReserveMemory(program.string_budget)) {
    StartupFailure(console, msg::kStartupOutOfMemory);
    return 0;
  }
  console.DetectConsole();
  const bool saved_break_check = platform.BreakCheck();
  platform.SetBreakCheck(false);

  Runtime runtime(platform, console, program.string_budget);
  uint16_t code = 0;
  try {
    run(runtime);
  } catch (const RunFailure& failure) {
    code = failure.code;
  } catch (const std::bad_alloc&) {
    code = msg::ForError(err::kOutOfMemory);  // the host refused memory the budget allowed
  }
  Terminate(platform, console, runtime.files(), code, program.module_name, FormatLocation(runtime.site()),
            saved_break_check);
  return 0;
}

}  // namespace chtbcn
