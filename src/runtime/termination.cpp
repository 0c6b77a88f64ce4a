#include "runtime/termination.h"

#include <cstdlib>
#include <new>
#include <string>

#include "runtime/errors.h"

namespace chtbcn {
namespace {

// The platform's terminate, which a correct platform never returns from.
[[noreturn]] void EndProcess(Platform& platform, uint8_t exit_code = 0) {
  platform.Terminate(exit_code);
  std::abort();
}

uint8_t FailedExitCode(const RunOptions& options) { return options.failure_exit_code ? kExitFailed : 0; }

// The exit status once the run's end observer, if any, has heard of the end.
uint8_t Told(const RunOptions& options, uint8_t exit_status, std::string_view diagnostic, bool standard_error_free) {
  if (options.end_observer == nullptr) return exit_status;
  if (!diagnostic.empty() && diagnostic.back() == '\n') diagnostic.remove_suffix(1);
  return options.end_observer->Ended(RunEnd{exit_status, diagnostic, standard_error_free});
}

// A start-up failure: its report, its diagnostic (nothing is on the screen yet),
// and the end.
[[noreturn]] void StartupFailure(Platform& platform, Console& console, const ProgramInfo& program,
                                 const RunOptions& options, std::string_view report, std::string_view detail) {
  console.ReportLineEnd();
  console.ReportText(report);
  console.ReportLineEnd();
  const std::string line = StartupDiagnosticLine(program.command_name, report, detail);
  platform.WriteStandardError(line);
  EndProcess(platform, Told(options, FailedExitCode(options), line, true));
}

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
  Termination(Platform& platform, Console& console, Runtime& runtime, const ProgramInfo& program,
              const RunOptions& options, bool saved_break_check)
      : platform_(platform),
        console_(console),
        runtime_(runtime),
        program_(program),
        options_(options),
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
      const RequestEvent event = runtime_.Failed(code);
      WriteFailureReport(console_, code, program_.module_name, FormatLocation(program_.module_number, runtime_.site()));
      Diagnose(event);
    }
    closing_ = true;
    if (failed_) {
      runtime_.files().DiscardAll();
    } else {
      runtime_.files().CloseAll();
    }
    if (!told_) {
      told_ = true;
      exit_status_ = Told(options_, failed_ ? FailedExitCode(options_) : 0, diagnostic_, StandardErrorFree());
    }
    if (failed_ && !console_.output_redirected() && !console_.input_redirected()) ReturnPrompt(platform_, console_);
    console_.Finish();
    platform_.SetBreakCheck(saved_break_check_);
    SetFailureHandler(nullptr, nullptr);
    EndProcess(platform_, exit_status_);
  }

 private:
  // Standard error that is the console the screen route draws on gets no
  // line: the screen stays as drawn.
  bool StandardErrorFree() { return console_.output_redirected() || !platform_.StandardErrorIsConsole(); }

  // The diagnostic line of the report just written, from the failing request's
  // event, on standard error where it is free; the end observer hears of the
  // first failure's, the one that began the end.
  void Diagnose(const RequestEvent& event) {
    const bool written = StandardErrorFree();
    if (!written && options_.end_observer == nullptr) return;
    RequestDescription what{"closing the files at the end of the run", true};
    if (!closing_) {
      what = program_.describe_request != nullptr ? program_.describe_request(event.request) : RequestDescription{};
      if (what.doing.empty()) {
        location_words_ = "serving the request at " + FormatLocation(program_.module_number, runtime_.site());
        what = RequestDescription{location_words_, false};
      }
    }
    std::string line = DiagnosticLine(program_.command_name, what, event, ReportText(event.code));
    if (written) platform_.WriteStandardError(line);
    if (diagnostic_.empty()) diagnostic_ = std::move(line);
  }

  Platform& platform_;
  Console& console_;
  Runtime& runtime_;
  const ProgramInfo& program_;
  const RunOptions& options_;
  bool saved_break_check_ = true;
  bool failed_ = false;
  bool closing_ = false;  // the failure came from closing the files at the end
  bool told_ = false;     // the end observer has heard
  uint8_t exit_status_ = 0;
  std::string location_words_;
  std::string diagnostic_;  // of the first failure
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

void RunProgram(Platform& platform, const ProgramInfo& program, RunSequence run, const RunOptions& options) {
  Console console(platform);
  const DosVersion version = platform.Version();
  if (version.major < 2) EndProcess(platform);
  if (version.major == 2 && version.minor < 10) {
    StartupFailure(platform, console, program, options, LookUpMessage(msg::kRequiresDos210), {});
  }
  console.SetUpScreen();
  if (!platform.ReserveMemory(program.data_need)) {
    StartupFailure(platform, console, program, options, LookUpMessage(msg::kStartupOutOfMemory),
                   "the host's data limit is below the run's " + std::to_string(program.data_need) + " bytes");
  }
  if (const std::optional<StartupProblem> problem = platform.HostStartupProblem()) {
    StartupFailure(platform, console, program, options, problem->report, problem->detail);
  }
  console.DetectConsole();
  platform.TakeConsole();
  const bool saved_break_check = platform.BreakCheck();
  platform.SetBreakCheck(false);

  Runtime runtime(platform, console, program.string_budget);
  runtime.Observe(options.observer);
  Termination termination(platform, console, runtime, program, options, saved_break_check);
  SetFailureHandler(&Termination::Handle, &termination);
  try {
    run(runtime);
  } catch (const std::bad_alloc&) {
    termination.Run(msg::ForError(err::kOutOfMemory));  // the host refused memory the budget allowed
  }
  termination.Run(0);
}

}  // namespace chtbcn
