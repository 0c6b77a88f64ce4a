#include "runtime/name_part.h"

#include <gtest/gtest.h>

#include <string>

namespace chtbcn {
namespace {

// The words for each way a part breaks the DOS rules, and none for a part that
// keeps them (letter case aside).
TEST(DosPartRule, EachRuleInWords) {
  struct Case {
    const char* part;
    bool last;
    const char* words;  // a piece of the explanation; empty: none
  } cases[] = {
      {"NODE1", false, ""},
      {"chat.bbs", true, ""},
      {"NodeDirectory", false, "has 13 characters before any \".\""},
      {"NodeDirectory", false, "so it is NODEDIRE.CTO"},
      {"Chat Status.BBS", true, "and its \".\" is then a second one"},
      {"CHAT.BBSX", true, "an extension of 4 characters"},
      {"CHAT.BBSX", true, "so it is CHAT.BBS"},
      {".HIDDEN", false, "begins with \".\""},
      {"A+B", false, "holds \"+\""},
      {"A|B", false, "holds \"|\""},
      {"CHAT*", true, "the wildcard \"*\""},
      {"CHAT*", false, ""},  // a wildcard is a rule of the last part only
      {"A.B.C", true, "a second \".\""},
      {"A\tB", false, "a control character"},
  };
  for (const Case& c : cases) {
    std::string form;
    const std::string rule = DosPartRule(c.part, c.last, form);
    const std::string said = rule + (form.empty() ? "" : ", so it is " + form);
    if (*c.words == '\0') {
      EXPECT_EQ(said, "") << c.part;
    } else {
      EXPECT_NE(said.find(c.words), std::string::npos) << c.part << ": " << said;
    }
  }
}

}  // namespace
}  // namespace chtbcn
