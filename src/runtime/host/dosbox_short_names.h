// The short names that DOSBox 0.74-3 shows for the entries of a host folder
// (`CHATBU~1.BBS` for `chatbulletin.bbs`, `SYNCHR~1` for `synchronet`), so that
// a name a DOS program inside the emulator uses reaches the same host file.
//
// DOSBox reads a folder once, in the order the host lists it, and gives each
// entry its name as it comes: a name that is already a DOS name (at most eight
// characters, an extension of at most three, no blank, no DOS name before it
// the same) keeps it in upper case; any other gets the first characters of its
// upper-case name, `~` and the next number of the series that those first
// characters begin, then the first three characters of its last extension. The
// series is one per beginning, shared by every extension and by folders. A name
// that no entry has is then also tried as the Wine-style `CHAT~VJJ` name of
// each entry. Pure text work: the caller lists the folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chtbcn::host {

// Could `part` be a name that DOSBox made up? A `~` in the part before its
// extension; only such a part is worth a listing of its folder.
bool MayBeDosboxShortName(std::string_view part);

// A short name that a new entry would take from the entry DOSBox finds under
// it now.
struct MovedName {
  std::string short_name;
  std::optional<std::size_t> before;  // the entry found now (its index); nothing for the new entry's own name
  std::optional<std::size_t> after;   // the entry found then; the count of names given for the new entry
};

class DosboxFolder {
 public:
  // `names`: the entries of one host folder in the order the host lists them
  // ("." and ".." included, as DOSBox reads them).
  explicit DosboxFolder(std::vector<std::string> names);

  // The short name of each entry, in the order of the names given.
  std::vector<std::string> ShortNames() const;
  // The entry (its index in the names given) that DOSBox finds for the DOS
  // name `part` (upper case, as DOS programs give it); nothing when DOSBox
  // finds none and so would create `part` as it is written.
  std::optional<std::size_t> Find(std::string_view part) const;
  // Creating `created` (a DOS name in upper case that Find finds no entry for)
  // in the folder: the first short name of the same base ("CHAT~1.BBS" of
  // "CHAT~1.ANS", the other bulletin of a pair) that would then lead DOSBox to
  // another entry, `created` itself when the new entry would not be found under
  // it; nothing when they all stay where they are.
  std::optional<MovedName> MovedByCreating(std::string_view created) const;

 private:
  struct Entry {
    std::string name;        // as the host has it
    std::string short_name;  // as DOSBox shows it
    unsigned number = 0;     // of its series; 0 for a name kept as it is
  };

  void Add(std::size_t index);
  void Insert(std::vector<std::size_t>& list, std::size_t index) const;
  unsigned NextNumber(const std::string& name) const;
  std::optional<std::size_t> Search(std::string name) const;

  std::vector<Entry> entries_;
  // Indices into `entries_`, each list in the byte order of the short names
  // (an entry as it was when it joined): every entry, and those of a series.
  std::vector<std::size_t> by_short_name_;
  std::vector<std::size_t> numbered_;
};

}  // namespace chtbcn::host
