#include "runtime/host/own_short_names.h"

#include <gtest/gtest.h>

#include "runtime/host/dosbox_short_names.h"

namespace chtbcn::host {
namespace {

TEST(OwnShortNames, DosNamesOfTheirOwnThatMoveNoDosboxName) {
  const std::string file = OwnShortName("chatbulletin1.bbs", OwnEntry::kNewFile);
  const std::string folder = OwnShortName("chatbulletin1.bbs", OwnEntry::kTakenNames);
  EXPECT_EQ(file.size(), 12u);
  EXPECT_EQ(file.substr(8), ".~CN");
  EXPECT_EQ(folder.substr(0, 8), file.substr(0, 8));
  EXPECT_EQ(folder.substr(8), ".~CD");
  EXPECT_NE(OwnShortName("chatbulletin1.ans", OwnEntry::kNewFile), file) << "each bulletin its own";
  EXPECT_EQ(OwnShortName("chatbulletin1.bbs", OwnEntry::kNewFile), file) << "the same for every run";

  // Listed before the bulletin and a sysop's file of its beginning, or after
  // them: DOSBox shows them as they are, and the other names stay.
  const std::vector<std::string> alone = {".", "..", "chatbulletin1.bbs", "chatbulletin news.bbs"};
  const std::vector<std::string> before = {".", "..", folder, file, "chatbulletin1.bbs", "chatbulletin news.bbs"};
  const std::vector<std::string> after = {".", "..", "chatbulletin1.bbs", "chatbulletin news.bbs", file, folder};
  const std::vector<std::string> shown = DosboxFolder(alone).ShortNames();
  EXPECT_EQ(DosboxFolder(before).ShortNames(),
            (std::vector<std::string>{".", "..", folder, file, shown[2], shown[3]}));
  EXPECT_EQ(DosboxFolder(after).ShortNames(),
            (std::vector<std::string>{".", "..", shown[2], shown[3], file, folder}));
}

}  // namespace
}  // namespace chtbcn::host
