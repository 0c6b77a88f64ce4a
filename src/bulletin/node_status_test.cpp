#include "bulletin/node_status.h"

#include <gtest/gtest.h>

#include "testing/fake_platform.h"

namespace chtbcn::bulletin {
namespace {

std::string Status(const std::string& node_file) {
  testing::FakePlatform pc;
  pc.AddFile("C:\\BBS\\NODE.DAT", node_file);
  Console console(pc);
  Runtime runtime(pc, console, 4096);
  NodeRecord record;
  return std::string(ReadNodeStatus(runtime, "C:\\BBS\\", record).view());
}

std::string Bytes(std::size_t size, std::initializer_list<std::pair<std::size_t, uint8_t>> set, char fill = 0) {
  std::string bytes(size, fill);
  for (const auto& [at, value] : set) bytes[at] = static_cast<char>(value);
  return bytes;
}

TEST(NodeStatus, AvailabilityWord) {
  const std::string no(kNotAvailable), yes(kAvailable);
  struct Case {
    std::string file;
    std::string status;
  } cases[] = {
      {"", no},
      {Bytes(115, {{114, 1}}, '\xff'), no},              // both bytes lie past the end
      {Bytes(116, {{115, 1}}), yes},                      // byte 115 alone
      {Bytes(116, {{114, 9}}), no},
      {Bytes(117, {{116, 1}}), yes},                      // the high byte counts as much
      {Bytes(117, {{114, 1}}), no},
      {Bytes(512, {{115, 0}, {116, 0}}, '\xff'), no},     // the other 254 bytes mean nothing
      {Bytes(512, {{114, 1}, {117, 1}}), no},             // nor do the neighbours
      {Bytes(512, {{116, 0x80}}), yes},                   // no sign test
      {Bytes(512, {{115, 0xff}, {116, 0xff}}), yes},
      {Bytes(512, {{256 + 115, 1}, {256 + 116, 1}}), no},  // later records do not count
  };
  for (const Case& c : cases) EXPECT_EQ(Status(c.file), c.status) << c.file.size();
}

}  // namespace
}  // namespace chtbcn::bulletin
