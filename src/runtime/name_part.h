// One part of a DOS path put into DOS form: letters in upper case, a ninth
// character before any "." split off as the extension, extension characters after
// the third dropped.
#pragma once

#include <string>
#include <string_view>

namespace chtbcn {

// Appends the DOS form of `part` to `out`. False when the part breaks a rule: a
// byte below 32 or a forbidden character ('+' among them unless `plus`), a
// leading ".", a second ".", or (in the last part of a path) a wildcard. `part`
// must not be empty.
bool AppendDosPart(std::string_view part, bool last_part, std::string& out, bool plus = false);

// Why `part` is not a DOS name as it stands, in words for a sysop that follow
// the part's own name ("has 13 characters before any \".\": ..."), with the
// form it takes in `form` when it has one; empty when the DOS form is the part
// itself, letter case aside.
std::string DosPartRule(std::string_view part, bool last_part, std::string& form);

// The DOS form of a host directory entry's name, or empty when it has none.
std::string DosFormOf(std::string_view entry_name);

// Names equal but for the letter case of A to Z, as DOS compares them.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace chtbcn
