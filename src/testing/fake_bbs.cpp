#include "testing/fake_bbs.h"

#include <gtest/gtest.h>

#include "bulletin/run_sequence.h"
#include "runtime/termination.h"

namespace chtbcn::testing {

std::string Config(const std::string& display, const std::string& node_dir, const std::string& base,
                   const std::string& header, const std::string& footer) {
  return "entry one\r\n" + display + "\r\n" + node_dir + "\r\n" + base + "\r\n" + header + "\r\n" + footer + "\r\n";
}

std::string NodeRecordBytes(bool available) {
  std::string bytes(256, '\0');
  bytes[115] = available ? 1 : 0;
  return bytes;
}

FakeBbs::FakeBbs(const std::string& config, bool available) {
  pc.stdout_is_console = false;
  pc.AddFile(kConfigPath, config);
  pc.AddFile(kNodePath, NodeRecordBytes(available));
  pc.AddFile(kPlainPath, "old plain");
  pc.AddFile(kColourPath, "old colour");
}

FakeBbs::FakeBbs() : FakeBbs(Config("Sysop", "NODES", "CHAT", "Chat status", "End")) {}

std::string FakeBbs::Run(std::size_t string_budget) {
  const ProgramInfo program = bulletin::ThisProgram(string_budget ? string_budget : bulletin::kStringBudget);
  EXPECT_EQ(RunToExit(pc, program, bulletin::RunSequence), 0);
  EXPECT_EQ(pc.open_handles(), 0u);
  return pc.standard_output;
}

std::string FakeBbs::Failure(std::size_t string_budget) {
  const std::string out = Run(string_budget);
  const std::string banner = std::string(bulletin::kTitleLine) + "\r\n" + std::string(bulletin::kCreditLine) + "\r\n";
  const std::size_t start = out.rfind(banner, 0) == 0 ? banner.size() : 0;
  if (out.size() == start) return "";
  const std::size_t in = out.find(" in module CHTBCN   at address ");
  return in == std::string::npos ? out : out.substr(start + 2, in - start - 2);
}

}  // namespace chtbcn::testing
