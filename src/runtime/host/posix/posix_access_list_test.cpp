#include "runtime/host/posix/posix_access_list.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/host/posix/posix_platform.h"
#include "runtime/host/posix/posix_test_folder.h"

namespace chtbcn::host {
namespace {

constexpr uint16_t kOwner = 0x01, kUser = 0x02, kGroupOwner = 0x04, kMask = 0x10, kOther = 0x20;

// An attribute's value as the kernel stores it.
std::string Value(const AccessList& list) {
  std::string value("\x02\0\0\0", 4);
  for (const AccessEntry& entry : list) {
    const uint32_t fields[] = {entry.tag, entry.permissions, entry.id};
    for (int i = 0; i < 3; ++i) {
      for (int b = 0; b < (i == 2 ? 4 : 2); ++b) value.push_back(static_cast<char>(fields[i] >> (8 * b)));
    }
  }
  return value;
}

TEST(PosixAccessList, ParsedAsStored) {
  const AccessList list = {{kOwner, 6, 0}, {kUser, 6, 65534}, {kGroupOwner, 4, 0}, {kMask, 6, 0}, {kOther, 4, 0}};
  EXPECT_EQ(ParseAccessList(Value(list)), list);
  EXPECT_EQ(ParseAccessList(Value({})), AccessList{});
  EXPECT_FALSE(ParseAccessList("\x01\0\0\0").has_value()) << "another version";
  EXPECT_FALSE(ParseAccessList(Value(list).substr(0, 7)).has_value()) << "cut short";
}

// The owner, mask and other entries follow the new file's mode; the named
// entries and the group owner's come from the default list; a default that
// the mode says in full gives no list at all.
TEST(PosixAccessList, WhatANewFileGets) {
  const AccessList inherited = {{kOwner, 7, 0}, {kUser, 6, 65534}, {kGroupOwner, 5, 0}, {kMask, 7, 0}, {kOther, 5, 0}};
  EXPECT_EQ(AccessListOfNewFile(inherited, 0640),
            (AccessList{{kOwner, 6, 0}, {kUser, 6, 65534}, {kGroupOwner, 5, 0}, {kMask, 4, 0}, {kOther, 0, 0}}));
  EXPECT_EQ(AccessListOfNewFile({{kOwner, 7, 0}, {kGroupOwner, 5, 0}, {kOther, 5, 0}}, 0644), AccessList{});
  EXPECT_EQ(AccessListOfNewFile({}, 0644), AccessList{});
}

// On real files, compared with what the kernel gives a new file.
TEST(PosixAccessList, ReplacedWhereANewFileGetsTheSameList) {
  const AccessList inherited = {{kOwner, 7, 0}, {kUser, 6, 65534}, {kGroupOwner, 5, 0}, {kMask, 7, 0}, {kOther, 5, 0}};
  const AccessList same = AccessListOfNewFile(inherited, 0644);
  const AccessList other = {{kOwner, 6, 0}, {kUser, 6, 1234}, {kGroupOwner, 4, 0}, {kMask, 6, 0}, {kOther, 4, 0}};
  struct Case {
    const char* what;
    bool folder_default;
    const AccessList* own;  // the file's list, if any
    OutputPlan plan;
  } cases[] = {
      {"no list, a default in the folder", true, nullptr, OutputPlan::kReplacedWhole},
      {"the list a new file gets", true, &same, OutputPlan::kReplacedWhole},
      {"a list of its own", true, &other, OutputPlan::kInPlaceAccessList},
      {"a list, no default in the folder", false, &same, OutputPlan::kInPlaceAccessList},
  };
  for (const Case& c : cases) {
    TestFolder scratch;
    const std::string dflt = Value(inherited);
    if (c.folder_default &&
        ::setxattr(scratch.path().c_str(), kDefaultListAttribute, dflt.data(), dflt.size(), 0) != 0) {
      GTEST_SKIP() << "no access-control lists on " << scratch.path();
    }
    scratch.File("CHAT.BBS", "old text");
    ::chmod(scratch.At("CHAT.BBS").c_str(), 0644);
    if (c.own != nullptr) {
      const std::string own = Value(*c.own);
      ASSERT_EQ(::setxattr(scratch.At("CHAT.BBS").c_str(), kAccessListAttribute, own.data(), own.size(), 0), 0);
    }
    PosixPlatform host;
    EXPECT_EQ(host.PlanOutput(scratch.Dos("CHAT.BBS")), c.plan) << c.what;
    const DosResult replacement = host.CreateReplacement(scratch.Dos("CHAT.BBS"));
    EXPECT_EQ(replacement.ok(), c.plan == OutputPlan::kReplacedWhole) << c.what;
    if (!replacement.ok()) continue;
    EXPECT_TRUE(host.CloseReplacement(static_cast<uint16_t>(replacement.value), OutputClose::kCommit).ok());
    char value[1024];
    const ssize_t size = ::getxattr(scratch.At("CHAT.BBS").c_str(), kAccessListAttribute, value, sizeof value);
    ASSERT_GT(size, 0) << c.what << ": the new file has the folder's list";
    EXPECT_EQ(ParseAccessList(std::string_view(value, static_cast<std::size_t>(size))), same) << c.what;
    struct stat info {};
    ::stat(scratch.At("CHAT.BBS").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << c.what;
  }
}

}  // namespace
}  // namespace chtbcn::host
