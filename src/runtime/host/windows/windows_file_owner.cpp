#include "runtime/host/windows/windows_file_owner.h"

#include <windows.h>

#include <aclapi.h>

namespace chtbcn::host {
namespace {

// The security calls, looked up when first needed: the program imports nothing
// but what every Windows has in kernel32 and the C run-time.
using OpenProcessTokenCall = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using GetTokenInformationCall = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
using GetSecurityInfoCall = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                           PSECURITY_DESCRIPTOR*);
using EqualSidCall = BOOL(WINAPI*)(PSID, PSID);

struct SecurityCalls {
  bool looked_up = false;
  GetSecurityInfoCall get_security_info = nullptr;
  EqualSidCall equal_sid = nullptr;
  // The owner that the process gives its new files (its token's default owner:
  // an administrator's are often the Administrators group's), and its user.
  alignas(TOKEN_OWNER) unsigned char owner[128] = {};
  alignas(TOKEN_USER) unsigned char user[128] = {};
  bool owner_known = false;
};

template <typename Call>
Call Look(HMODULE module, const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

SecurityCalls& Calls() {
  static SecurityCalls calls;
  if (calls.looked_up) return calls;
  calls.looked_up = true;
  HMODULE advapi = LoadLibraryW(L"advapi32.dll");
  if (advapi == nullptr) return calls;
  const auto open_token = Look<OpenProcessTokenCall>(advapi, "OpenProcessToken");
  const auto token_information = Look<GetTokenInformationCall>(advapi, "GetTokenInformation");
  calls.get_security_info = Look<GetSecurityInfoCall>(advapi, "GetSecurityInfo");
  calls.equal_sid = Look<EqualSidCall>(advapi, "EqualSid");
  HANDLE token = nullptr;
  if (open_token == nullptr || token_information == nullptr || !open_token(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return calls;
  }
  DWORD size = 0;
  calls.owner_known = token_information(token, TokenOwner, calls.owner, sizeof calls.owner, &size) != 0 &&
                      token_information(token, TokenUser, calls.user, sizeof calls.user, &size) != 0;
  CloseHandle(token);
  return calls;
}

}  // namespace

bool OwnedLikeOurFiles(void* file) {
  SecurityCalls& calls = Calls();
  if (!calls.owner_known || calls.get_security_info == nullptr || calls.equal_sid == nullptr) return true;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (calls.get_security_info(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  const bool ours = owner == nullptr || calls.equal_sid(owner, reinterpret_cast<TOKEN_OWNER*>(calls.owner)->Owner) ||
                    calls.equal_sid(owner, reinterpret_cast<TOKEN_USER*>(calls.user)->User.Sid);
  LocalFree(descriptor);
  return ours;
}

}  // namespace chtbcn::host
