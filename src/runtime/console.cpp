#include "runtime/console.h"

namespace chtbcn {
namespace {

constexpr uint8_t kBel = 0x07, kTab = 0x09, kLf = 0x0A, kVt = 0x0B, kFf = 0x0C, kCr = 0x0D;
constexpr uint8_t kRight = 0x1C, kLeft = 0x1D, kUp = 0x1E, kDown = 0x1F;
constexpr uint8_t kMonochromeTextMode = 7;

bool IsScreenControl(uint8_t byte) {
  switch (byte) {
    case kBel: case kTab: case kLf: case kVt: case kFf: case kCr:
    case kRight: case kLeft: case kUp: case kDown:
      return true;
    default:
      return false;
  }
}

bool IsEgaClass(Adapter adapter) { return adapter == Adapter::kEga || adapter == Adapter::kVga; }

}  // namespace

void Console::SetUpScreen() { ApplyVideoState(platform_.GetVideoState()); }

void Console::ApplyVideoState(const VideoState& video) {
  width_ = video.columns;
  rows_ = video.rows.value_or(25);
  mode_ = video.mode;
  adapter_ = video.adapter;
  enhanced_display_ = video.enhanced_colour_display;
  addressable_ = video.addressable;

  if (adapter_ == Adapter::kTerminal) {
    geometry_accepted_ = true;
    if (width_ < 1) width_ = 80;
    if (rows_ < 2) rows_ = 2;  // a text window needs a row above the bottom one
    return;
  }
  const bool width_ok = width_ == 40 || width_ == 80;
  const bool rows_ok = rows_ == 25 || (rows_ == 43 && IsEgaClass(adapter_)) ||
                       (rows_ == 50 && adapter_ == Adapter::kVga);
  geometry_accepted_ = video.text_mode && width_ok && rows_ok;
  if (!geometry_accepted_) {
    width_ = video.columns == 40 ? 40 : 80;
    rows_ = 25;
    standard_mode_ = adapter_ == Adapter::kMonochrome ? kMonochromeTextMode : (width_ == 40 ? 1 : 3);
  }
}

// With standard output redirected the start-up geometry need not be the
// screen's: the screen is asked itself when the screen route is first used.
void Console::MeasureScreen() {
  if (!output_redirected_ || screen_measured_) return;
  screen_measured_ = true;
  ApplyVideoState(platform_.GetScreenVideoState());
}

void Console::DetectConsole() {
  auto is_console = [this](uint16_t handle) {
    const DosResult info = platform_.DeviceInformation(handle);
    return info.ok() && dos::IsConsoleDevice(info.value);
  };
  output_redirected_ = !is_console(dos::kStandardOutput);
  input_redirected_ = !is_console(dos::kStandardInput);
}

void Console::WriteText(std::string_view text) {
  if (UsesScreen()) {
    ScreenText(text);
  } else {
    RedirectedText(text);
  }
}

void Console::EndLine() {
  if (UsesScreen()) {
    ReadCursor();
    LineEndAction();
  } else {
    RedirectedEndLine();
  }
}

void Console::WriteLine(std::string_view text) {
  WriteText(text);
  EndLine();
}

void Console::ScreenWriteText(std::string_view text) {
  MeasureScreen();
  if (!addressable_) return RedirectedText(text, Sink::kPlainScreen);
  ScreenText(text);
}

void Console::ScreenEndLine() {
  MeasureScreen();
  if (!addressable_) return RedirectedEndLine(Sink::kPlainScreen);
  ReadCursor();
  LineEndAction();
}

void Console::FitRule(std::size_t length, unsigned column, bool screen, Sink sink) {
  if (column > 1 && (length >= 256 || length + column - 1 > width_)) {
    if (screen) {
      LineEndAction();
    } else {
      RedirectedEndLine(sink);
    }
  }
}

// Screen route.

void Console::ReadCursor() {
  if (cursor_read_) return;
  cursor_read_ = true;
  const CursorShape shape = platform_.GetCursorShape();
  if (shape.start > shape.end) {
    const bool monochrome = mode_ == kMonochromeTextMode && rows_ == 25;
    saved_shape_ = monochrome ? CursorShape{12, 12} : CursorShape{7, 7};
  } else {
    saved_shape_ = shape;
  }
  if (geometry_accepted_) {
    cursor_ = platform_.GetCursorPosition();
    if (cursor_.row < 1) cursor_.row = 1;
    if (cursor_.row > rows_) cursor_.row = rows_;
    if (cursor_.column < 1) cursor_.column = 1;
    if (cursor_.column > width_) cursor_.column = width_;
  } else {
    cursor_ = CursorPosition{1, 1};
  }
  if (cursor_.row == rows_) {
    cursor_.row = rows_ - 1;
    pending_scroll_ = true;
  }
}

void Console::BeginScreenAction() {
  if (screen_used_) return;
  screen_used_ = true;
  if (!geometry_accepted_) platform_.SetVideoMode(standard_mode_);
  if (pending_scroll_) {
    pending_scroll_ = false;
    ScrollWindow();
  }
  if (IsEgaClass(adapter_)) {
    static constexpr uint8_t kVgaPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    static constexpr uint8_t kEgaPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    static constexpr uint8_t kMonochromePalette[16] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                                       0x00, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
    const uint8_t active_mode = geometry_accepted_ ? mode_ : standard_mode_;
    if (active_mode == kMonochromeTextMode) {
      platform_.LoadPalette(kMonochromePalette, 0);
    } else if (adapter_ == Adapter::kVga || enhanced_display_) {
      platform_.LoadPalette(kVgaPalette, 0);
    } else {
      platform_.LoadPalette(kEgaPalette, 0);
    }
  }
  platform_.SetCursorShape(CursorShape{static_cast<uint8_t>(saved_shape_.start | kCursorOff), saved_shape_.end});
}

void Console::ScrollWindow() { platform_.ScrollUp(1, static_cast<uint8_t>(rows_ - 1), 1, kTextAttribute); }

void Console::MoveHardwareCursor() {
  const uint8_t column = cursor_.column > width_ ? width_ : cursor_.column;
  platform_.SetCursorPosition(CursorPosition{cursor_.row, column});
}

void Console::LineEndAction() {
  BeginScreenAction();
  cursor_.column = 1;
  if (cursor_.row >= rows_ - 1) {
    cursor_.row = static_cast<uint8_t>(rows_ - 1);
    ScrollWindow();
  } else {
    ++cursor_.row;
  }
  MoveHardwareCursor();
}

void Console::ScreenText(std::string_view text) {
  ReadCursor();
  FitRule(text.size(), cursor_.column, true, Sink::kStandardOutput);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsScreenControl(bytes[i])) {
      ScreenControl(bytes[i]);
      ++i;
      continue;
    }
    if (cursor_.column > width_) LineEndAction();
    // The run of characters that fits on this row goes out in one operation.
    std::size_t end = i;
    const std::size_t room = static_cast<std::size_t>(width_ - cursor_.column + 1);
    while (end < text.size() && end - i < room && !IsScreenControl(bytes[end])) ++end;
    BeginScreenAction();
    platform_.PutCells(cursor_.row, cursor_.column, bytes + i, end - i, kTextAttribute);
    cursor_.column = static_cast<uint8_t>(cursor_.column + (end - i));
    i = end;
  }
}

void Console::ScreenControl(uint8_t byte) {
  const uint8_t bottom = static_cast<uint8_t>(rows_ - 1);
  switch (byte) {
    case kBel:
      platform_.DirectConsoleOutput(kBel);
      return;
    case kLf:
    case kCr:
      LineEndAction();
      return;
    case kTab: {
      if (cursor_.column > width_) LineEndAction();
      std::size_t count = 8 - ((cursor_.column - 1) % 8);
      const std::size_t room = static_cast<std::size_t>(width_ - cursor_.column + 1);
      if (count > room) count = room;
      static constexpr uint8_t kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
      BeginScreenAction();
      platform_.PutCells(cursor_.row, cursor_.column, kBlanks, count, kTextAttribute);
      cursor_.column = static_cast<uint8_t>(cursor_.column + count);
      return;
    }
    case kVt:
      BeginScreenAction();
      cursor_ = CursorPosition{1, 1};
      break;
    case kFf:
      BeginScreenAction();
      platform_.ScrollUp(1, bottom, 0, kTextAttribute);
      cursor_ = CursorPosition{1, 1};
      break;
    case kRight:
      BeginScreenAction();
      if (cursor_.column < width_) {
        ++cursor_.column;
      } else if (cursor_.row < bottom) {
        ++cursor_.row;
        cursor_.column = 1;
      } else {
        cursor_.column = width_;
      }
      break;
    case kLeft:
      BeginScreenAction();
      if (cursor_.column > width_) {
        cursor_.column = width_;
      } else if (cursor_.column > 1) {
        --cursor_.column;
      } else if (cursor_.row > 1) {
        --cursor_.row;
        cursor_.column = width_;
      }
      break;
    case kUp:
      BeginScreenAction();
      if (cursor_.row > 1) --cursor_.row;
      break;
    case kDown:
      BeginScreenAction();
      if (cursor_.row < bottom) ++cursor_.row;
      break;
    default:
      return;
  }
  MoveHardwareCursor();
}

// Redirected route.

void Console::WriteStandardOutput(uint8_t byte, Sink sink) {
  if (sink == Sink::kPlainScreen) return platform_.PlainScreenOutput(byte);
  // The result is not examined: a lost byte is lost.
  (void)platform_.Write(dos::kStandardOutput, &byte, 1);
}

void Console::RedirectedText(std::string_view text, Sink sink) {
  FitRule(text.size(), output_column_, false, sink);
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    switch (byte) {
      case 0x00:
        break;
      case kCr:
      case kLf:
        RedirectedEndLine(sink);
        break;
      case kVt:
      case kFf:
        WriteStandardOutput(byte, sink);
        output_column_ = 1;
        break;
      case kTab:
        WriteStandardOutput(byte, sink);
        output_column_ += 8 - ((output_column_ - 1) % 8);
        break;
      default:
        WriteStandardOutput(byte, sink);
        ++output_column_;
        break;
    }
  }
}

void Console::RedirectedEndLine(Sink sink) {
  WriteStandardOutput(kCr, sink);
  WriteStandardOutput(kLf, sink);
  output_column_ = 1;
}

// Reports.

void Console::ReportOutput(uint8_t byte) { platform_.DirectConsoleOutput(byte); }

void Console::ReportText(std::string_view text) {
  for (const char c : text) ReportOutput(static_cast<uint8_t>(c));
}

void Console::ReportLineEnd() {
  ReportOutput(kCr);
  ReportOutput(kLf);
  if (!cursor_read_) return;  // the screen route has not acted: nothing to keep in step
  cursor_.column = 1;
  if (cursor_.row >= rows_ - 1) {
    cursor_.row = static_cast<uint8_t>(rows_ - 1);
  } else {
    ++cursor_.row;
  }
}

void Console::Finish() {
  if (!screen_used_) return;
  MoveHardwareCursor();
  platform_.SetCursorShape(saved_shape_);
}

}  // namespace chtbcn
