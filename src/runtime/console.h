// The console writer: places text on the screen cell by cell when standard output
// is the console (screen route), sends it byte by byte to standard output when it
// is not (redirected route), and keeps its cursor in step with failure reports.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/platform.h"

namespace chtbcn {

constexpr uint8_t kTextAttribute = 7;

class Console {
 public:
  explicit Console(Platform& platform) : platform_(platform) {}

  // Start-up: the screen geometry (nothing is written), then the console flags.
  void SetUpScreen();
  void DetectConsole();
  bool output_redirected() const { return output_redirected_; }
  bool input_redirected() const { return input_redirected_; }

  void WriteText(std::string_view text);
  void EndLine();
  void WriteLine(std::string_view text);

  // The screen device's channel: the screen route whatever standard output is.
  void ScreenWriteText(std::string_view text);
  void ScreenEndLine();

  // The road of failure reports: straight to standard output through the system.
  void ReportOutput(uint8_t byte);
  void ReportText(std::string_view text);
  void ReportLineEnd();

  // Once, at the end of the run.
  void Finish();

  CursorPosition writer_cursor() const { return cursor_; }
  uint8_t width() const { return width_; }
  uint8_t rows() const { return rows_; }
  bool screen_used() const { return screen_used_; }

 private:
  // Where the redirected route's bytes go: standard output, or a screen
  // without cursor addressing.
  enum class Sink { kStandardOutput, kPlainScreen };

  bool UsesScreen() const { return !output_redirected_ && addressable_; }
  void ApplyVideoState(const VideoState& video);
  void MeasureScreen();
  void FitRule(std::size_t length, unsigned column, bool screen, Sink sink);

  void ScreenText(std::string_view text);
  void ReadCursor();
  void BeginScreenAction();
  void LineEndAction();
  void ScrollWindow();
  void MoveHardwareCursor();
  void ScreenControl(uint8_t byte);

  void RedirectedText(std::string_view text, Sink sink = Sink::kStandardOutput);
  void RedirectedEndLine(Sink sink = Sink::kStandardOutput);
  void WriteStandardOutput(uint8_t byte, Sink sink);

  Platform& platform_;
  bool output_redirected_ = false;
  bool input_redirected_ = false;

  // Geometry, fixed at start-up.
  uint8_t width_ = 80;
  uint8_t rows_ = 25;
  uint8_t mode_ = 3;
  Adapter adapter_ = Adapter::kVga;
  bool enhanced_display_ = true;
  bool geometry_accepted_ = true;
  bool addressable_ = true;
  uint8_t standard_mode_ = 3;
  bool screen_measured_ = false;  // the screen asked itself (standard output redirected)

  // The writer cursor, read from the screen before the screen route first acts.
  bool cursor_read_ = false;
  CursorPosition cursor_{};
  CursorShape saved_shape_{};
  bool pending_scroll_ = false;
  bool screen_used_ = false;

  unsigned output_column_ = 1;
};

}  // namespace chtbcn
