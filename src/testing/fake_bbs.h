// A BBS directory on the fake PC: C:\BBS with CHTBCN.CFG, a node directory
// C:\BBS\NODES and yesterday's bulletins C:\BBS\CHAT.BBS and C:\BBS\CHAT.ANS.
#pragma once

#include <string>

#include "testing/fake_platform.h"

namespace chtbcn::testing {

constexpr const char* kConfigPath = "C:\\BBS\\CHTBCN.CFG";
constexpr const char* kPlainPath = "C:\\BBS\\CHAT.BBS";
constexpr const char* kColourPath = "C:\\BBS\\CHAT.ANS";
constexpr const char* kNodePath = "C:\\BBS\\NODES\\NODE.DAT";

// The six lines of a configuration, each ended by CR LF.
std::string Config(const std::string& display, const std::string& node_dir, const std::string& base,
                   const std::string& header, const std::string& footer);

// A 256-byte node record, available or not.
std::string NodeRecordBytes(bool available);

struct FakeBbs {
  explicit FakeBbs(const std::string& config, bool available = true);
  FakeBbs();

  // Runs the whole program; gives its standard output.
  std::string Run(std::size_t string_budget = 0);
  // The text of the first failure report, or "" for a clean run.
  std::string Failure(std::size_t string_budget = 0);

  FakePlatform pc;
};

}  // namespace chtbcn::testing
