// Holds a file open as another program would: opens the file named by its last
// argument, without sharing (or, after --shared, sharing read and write as a BBS
// that keeps its node file open does), says "held" on standard output, and lets
// go when its standard input ends.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const bool shared = argc == 3 && std::wcscmp(argv[1], L"--shared") == 0;
  if (argc != 2 && !shared) return 2;
  HANDLE file = CreateFileW(argv[argc - 1], GENERIC_READ | GENERIC_WRITE, shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &done, nullptr);
  char c = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &done, nullptr) && done == 1) {
  }
  CloseHandle(file);
  return 0;
}
