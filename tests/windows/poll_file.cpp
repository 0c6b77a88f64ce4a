// Reads a file over and over as a BBS showing it does (opened once, sharing
// read and write; each read from the start), until its standard input ends.
// Every read must be one of the texts given after the file's name, or the
// start of one of them (a text cut short); on standard output it says "polling"
// when it has begun, then the number of reads and of those that were not.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Slurp(const wchar_t* name) {
  std::string text;
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got != 0) text.append(block, got);
  CloseHandle(file);
  return text;
}

// Ends with the standard input.
DWORD WINAPI WaitForEnd(void* done) {
  char c = 0;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1) {
  }
  *static_cast<volatile LONG*>(done) = 1;
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  std::vector<std::string> texts;
  for (int i = 2; i < argc; ++i) texts.push_back(Slurp(argv[i]));
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  static volatile LONG done = 0;
  CreateThread(nullptr, 0, WaitForEnd, const_cast<LONG*>(&done), 0, nullptr);
  std::printf("polling\n");
  std::fflush(stdout);
  unsigned long reads = 0, torn = 0;
  char block[8192];
  while (done == 0) {
    // Asked for what the file holds, no more: Wine reads a regular file until
    // the count asked for is met, so a read asking for more than the file holds
    // would be two reads of the host's, and a longer text written between them
    // would give the first text with the longer one's tail, a mix of the
    // reader's own making.
    DWORD got = 0;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) continue;
    const DWORD want = size.QuadPart < static_cast<LONGLONG>(sizeof block) ? static_cast<DWORD>(size.QuadPart)
                                                                           : static_cast<DWORD>(sizeof block);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file, block, want, &got, nullptr)) continue;
    ++reads;
    const std::string_view seen(block, got);
    bool known = false;
    for (const std::string& text : texts) known = known || std::string_view(text).substr(0, got) == seen;
    if (!known) {
      if (torn == 0) std::printf("torn: %.*s\n", static_cast<int>(got), block);
      ++torn;
    }
  }
  CloseHandle(file);
  std::printf("reads %lu torn %lu\n", reads, torn);
  return 0;
}
