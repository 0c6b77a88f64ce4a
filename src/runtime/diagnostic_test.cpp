/*
 * Checks the failure line as whole strings, for a request and for start-up, so a changed
 * separator, bracket or order of parts shows up as a mismatch. The request form is run from a
 * table: each case gives a description, an optional subject and an optional host detail, and the
 * loop puts them in a fresh RequestEvent. Control bytes and the start-up form have tests with
 * inputs of their own.
 */
#include "runtime/diagnostic.h"

#include <gtest/gtest.h>

namespace chtbcn {
namespace {

TEST(DiagnosticLine, PartsThatApplyInTheirOrder) {
  const FileChannels::Subject full{"C:\\SRV\\BBS\\NOSUCH\\NODE.DAT", true, true, ""};
  // With `full` false the name is quoted after "named", as the program gave it.
  const FileChannels::Subject as_given{"a+b/NODE.DAT", false, false, ""};
  const HostRequestDetail reached{"/srv/bbs/CHAT.BBS", false, "Permission denied"};
  const HostRequestDetail stopped{"/srv/bbs", true, "No such file or directory"};
  // An empty message drops the host's words and their colon while the path still shows, so the
  // report follows the bracket directly.
  const HostRequestDetail quiet{"/srv/bbs/CHTBCN.CFG", false, ""};
  struct Case {
    RequestDescription what;
    const FileChannels::Subject* subject;
    const HostRequestDetail* detail;
    const char* report;
    const char* line;
  } cases[] = {
      {{"opening the node data file", true}, &full, &stopped, "Path not found",
       "chtbcn: opening the node data file C:\\SRV\\BBS\\NOSUCH\\NODE.DAT (lookup stopped in host folder /srv/bbs): "
       "No such file or directory: Path not found\n"},
      {{"opening the plain bulletin for output", true}, &full, &reached, "Path/File access error",
       "chtbcn: opening the plain bulletin for output C:\\SRV\\BBS\\NOSUCH\\NODE.DAT (host path /srv/bbs/CHAT.BBS): "
       "Permission denied: Path/File access error\n"},
      {{"reading entry 6", true}, &full, &quiet, "Input past end of file",
       "chtbcn: reading entry 6 C:\\SRV\\BBS\\NOSUCH\\NODE.DAT (host path /srv/bbs/CHTBCN.CFG): Input past end of "
       "file\n"},
      {{"opening the node data file", true}, &as_given, nullptr, "Bad file name",
       "chtbcn: opening the node data file named \"a+b/NODE.DAT\": Bad file name\n"},
      {{"making the cyan sequence", false}, nullptr, nullptr, "Out of string space",
       "chtbcn: making the cyan sequence: Out of string space\n"},
  };
  for (const Case& c : cases) {
    RequestEvent event;
    // A null pointer leaves the event's default in place, and the empty strings in it keep those
    // parts out of the line.
    if (c.subject != nullptr) event.subject = *c.subject;
    if (c.detail != nullptr) event.detail = *c.detail;
    EXPECT_EQ(DiagnosticLine("chtbcn", c.what, event, c.report), c.line);
  }
}

// The line end, 0x0D 0x0A, comes out as the eight characters \x0D\x0A. The escape byte 0x1B splits
// into digits 1 and B.
TEST(DiagnosticLine, ControlBytesNeverBreakTheLine) {
  const FileChannels::Subject odd{std::string("C:\\A\r\nB\x1b.BBS"), true, true, ""};
  RequestEvent event;
  event.subject = odd;
  const std::string line = DiagnosticLine("p", {"writing", true}, event, "Disk full");
  EXPECT_EQ(line, "p: writing C:\\A\\x0D\\x0AB\\x1B.BBS: Disk full\n");
}

TEST(DiagnosticLine, StartUp) {
  EXPECT_EQ(StartupDiagnosticLine("chtbcn", "Out of memory", ""), "chtbcn: starting up: Out of memory\n");
  EXPECT_EQ(StartupDiagnosticLine("chtbcn", "Working directory not on a drive", "/home/x is below no drive root"),
            "chtbcn: starting up: Working directory not on a drive: /home/x is below no drive root\n");
}

}  // namespace
}  // namespace chtbcn
