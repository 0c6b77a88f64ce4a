#include "runtime/host/dosbox_short_names.h"

#include <gtest/gtest.h>

namespace chtbcn::host {
namespace {

// Folders in the order the host listed them (ls -f) and the names that Debian's
// DOSBox 0.74-3 showed for them (DIR /B); which host file each name stands for
// is checked against DOSBox itself, by TYPE, in tests/e2e/dosbox_names_test.sh.
struct Listed {
  const char* what;
  std::vector<std::string> host;
  std::vector<std::string> dosbox;
};

TEST(DosboxShortNames, AsDosboxShowsThem) {
  const Listed folders[] = {
      {"long names, blanks, two dots, case twins, a long extension, folders in one series",
       {"chatbulletin.bbs", "a b.txt", ".", "a.b.c", "pair.bbs", "synchronet", "synchronet1", "chat.bbs-old",
        "PAIR.BBS", "..", "chatbulletin.ans"},
       {"CHATBU~1.BBS", "AB~1.TXT", ".", "A.B.C", "PAIR.BBS", "SYNCHR~1", "SYNCHR~2", "CHAT~1.BBS", "PAIR~1.BBS",
        "..", "CHATBU~2.ANS"}},
      {"a series past 9 gives up a character of its beginning",
       {"chatbulletin01.bbs", "chatbulletin02.bbs", "chatbulletin03.bbs", "chatbulletin04.bbs",
        "chatbulletin05.bbs", "chatbulletin06.bbs", "chatbulletin07.bbs", "chatbulletin08.bbs",
        "chatbulletin09.bbs", "chatbulletin10.bbs", "chatbulletin11.bbs"},
       {"CHATBU~1.BBS", "CHATBU~2.BBS", "CHATBU~3.BBS", "CHATBU~4.BBS", "CHATBU~5.BBS", "CHATBU~6.BBS",
        "CHATBU~7.BBS", "CHATBU~8.BBS", "CHATBU~9.BBS", "CHATB~10.BBS", "CHATB~11.BBS"}},
      {"the search for a series' last number misses it behind a longer beginning: a name twice",
       {"chatbulletin.bbs", ".", "chat.bbs-old", "chat.news.bbs", "chat news.bbs", ".."},
       {"CHATBU~1.BBS", ".", "CHAT~1.BBS", "CHAT~1.BBS", "CHATNE~1.BBS", ".."}},
  };
  for (const Listed& folder : folders) {
    EXPECT_EQ(DosboxFolder(folder.host).ShortNames(), folder.dosbox) << folder.what;
  }
}

TEST(DosboxShortNames, FindsTheHostNameBehindAShortName) {
  const DosboxFolder folder({"chatbulletin.bbs", "chatbulletin.ans", "synchronet", "PAIR.BBS", "pair.bbs"});
  struct Case {
    const char* part;
    std::optional<std::size_t> entry;
  } cases[] = {
      {"CHATBU~1.BBS", 0},
      {"CHATBU~2.ANS", 1},
      {"CHATBU~1.ANS", std::nullopt},  // one series for both extensions: no ~1 of .ANS
      {"CHATBU~3.BBS", std::nullopt},
      {"SYNCHR~1", 2},
      {"PAIR~1.BBS", 4},               // the second of the twins as listed
      {"PAIR.BBS", 3},
      {"CHAT~VJJ.BBS", 0},             // the Wine-style name of chatbulletin.bbs, as DOSBox took it
  };
  for (const Case& c : cases) EXPECT_EQ(folder.Find(c.part), c.entry) << c.part;
}

TEST(DosboxShortNames, OfANameGivenTwiceTheOneTheSearchMeets) {
  // DOSBox TYPEd chat.bbs-old for CHAT~1.BBS; chat.news.bbs it cannot reach.
  const DosboxFolder folder({"chatbulletin.bbs", ".", "chat.bbs-old", "chat.news.bbs", "chat news.bbs", ".."});
  EXPECT_EQ(folder.Find("CHAT~1.BBS"), 2u);
  EXPECT_EQ(folder.Find("CHAT~2.BBS"), std::nullopt);
}

TEST(DosboxShortNames, WineStyleNamesHashBytesAsDosboxDoes) {
  // DIR in DOSBox 0.74-3 of a folder holding only that name; DOSBox TYPEs the
  // file under it.
  const struct {
    const char* host;
    const char* wine;
  } cases[] = {
      {"caf\xC3\xA9.bbs", "CAF_~BQT.BBS"},  // 0x80 to 0xFE as unsigned bytes
      {"q\x80r.bbs", "Q_R~~2AD.BBS"},
      {"ab\xFF" "cd.bbs", "AB_C~54F.BBS"},  // 0xFF as -1
      {"chatbulletin.bbs", "CHAT~VJJ.BBS"},
  };
  for (const auto& c : cases) EXPECT_EQ(DosboxFolder({c.host}).Find(c.wine), 0u) << c.wine;
}

TEST(DosboxShortNames, ACreatedNameThatMovesAnotherIsNamed) {
  // The quirk's folder: CHAT~1.BBS is given twice, and which of the two the
  // search meets depends on every short name in front of it.
  const std::vector<std::string> twice = {".",     "..",    "chatbulletin0.bbs", "chat.bbs-old", "chat.news.bbs",
                                          "A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT"};
  const DosboxFolder folder(twice);
  ASSERT_EQ(folder.Find("CHAT~1.BBS"), 3u);
  const std::optional<MovedName> moved = folder.MovedByCreating("CHAT~1.ANS");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->short_name, "CHAT~1.BBS");
  EXPECT_EQ(moved->before, 3u);
  EXPECT_EQ(moved->after, 4u);

  // Names given once stay where they are, whatever DOS name comes.
  const DosboxFolder once({".", "..", "chatbulletin.bbs", "chatbulletin.ans", "synchronet", "NEWS.BBS"});
  for (const char* created : {"CHATBU~1.ANS", "CHATBU~3.BBS", "CHAT.BBS", "A.TXT", "ZZZZZZZZ.ZZZ"}) {
    EXPECT_EQ(once.MovedByCreating(created), std::nullopt) << created;
  }
}

TEST(DosboxShortNames, OnlyANameWithATildeBeforeItsExtensionMayBeMadeUp) {
  EXPECT_TRUE(MayBeDosboxShortName("CHATBU~1.BBS"));
  EXPECT_TRUE(MayBeDosboxShortName("SYNCHR~1"));
  EXPECT_FALSE(MayBeDosboxShortName("CHAT.BB~"));
  EXPECT_FALSE(MayBeDosboxShortName("CHAT.BBS"));
}

}  // namespace
}  // namespace chtbcn::host
