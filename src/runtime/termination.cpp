#include "runtime/termination.h"

#include <cstdlib>
#include <new>

#include "runtime/errors.h"

namespace chtbcn {
namespace {

// The platform's terminate, which a correct platform never returns from.
[[noreturn]] void EndProcess(Platform& platform) {
  platform.Terminate(0);
  std::abort();
}

void StartupFailure(Console& console, uint16_t code) { WriteFailureReport(console, code, {}, {}); }

void ReturnPrompt(Platform& platform, Console& console) {
  console.ReportLineEnd();
  console.ReportText(LookUpMessage(msg::kReturnPrompt));
  platform.Pause();
  platform.DiscardTypeAheadAndReadKey();
  console.ReportLineEnd();
}

// The end of a run that got past start-up.
class Termination {
 public:
  Termination(Platform& platform, Console& console, Runtime& runtime, std::string_view module_name,
              bool saved_break_check)
      : platform_(platform),
        console_(console),
        runtime_(runtime),
        module_name_(module_name),
        saved_break_check_(saved_break_check) {}

  static void Handle(void* context, uint16_t code) { static_cast<Termination*>(context)->Run(code); }

  // The termination sequence for `code` (0: the normal end). After a failure the
  // files still open are discarded: a bulletin being replaced keeps its old text,
  // and only a file written in place is closed, its buffer written out. A
  // failure raised while that closes comes back here and starts the sequence
  // again, with a report of its own; the channel that failed is released already.
  [[noreturn]] void Run(uint16_t code) {
    if (code != 0) {
      failed_ = true;
      WriteFailureReport(console_, code, module_name_, FormatLocation(runtime_.site()));
    }
    if (failed_) {
      runtime_.files().DiscardAll();
    } else {
      runtime_.files().CloseAll();
    }
    if (failed_ && !console_.output_redirected() && !console_.input_redirected()) ReturnPrompt(platform_, console_);
    console_.Finish();
    platform_.SetBreakCheck(saved_break_check_);
    SetFailureHandler(nullptr, nullptr);
    EndProcess(platform_);
  }

 private:
  Platform& platform_;
  Console& console_;
  Runtime& runtime_;
  std::string_view module_name_;
  bool saved_break_check_ = true;
  bool failed_ = false;
};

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

void RunProgram(Platform& platform, const ProgramInfo& program, RunSequence run) {
  Console console(platform);
  const DosVersion version = platform.Version();
  if (version.major < 2) EndProcess(platform);
  if (version.major == 2 && version.minor < 10) {
    StartupFailure(console, msg::kRequiresDos210);
    EndProcess(platform);
  }
  console.SetUpScreen();
  if (!platform.ReserveMemory(program.string_budget)) {
    StartupFailure(console, msg::kStartupOutOfMemory);
    EndProcess(platform);
  }
  if (const std::optional<StartupProblem> problem = platform.HostStartupProblem()) {
    console.ReportLineEnd();
    console.ReportText(problem->report);
    console.ReportLineEnd();
    EndProcess(platform);
  }
  console.DetectConsole();
  const bool saved_break_check = platform.BreakCheck();
  platform.SetBreakCheck(false);

  Runtime runtime(platform, console, program.string_budget);
  Termination termination(platform, console, runtime, program.module_name, saved_break_check);
  SetFailureHandler(&Termination::Handle, &termination);
  try {
    run(runtime);
  } catch (const std::bad_alloc&) {
    termination.Run(msg::ForError(err::kOutOfMemory));  // the host refused memory the budget allowed
  }
  termination.Run(0);
}

}  // namespace chtbcn
