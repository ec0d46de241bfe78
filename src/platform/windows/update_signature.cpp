// Windows: the installer must carry a valid Authenticode signature (chain and revocation checked
// by WinVerifyTrust) whose signing certificate names the product's publisher.
#include "platform/backend.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include <cstdio>
#include <stdexcept>
#include <string>

namespace pellwyn::platform {

namespace {

std::wstring widen(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

// Owns the verification state WinVerifyTrust keeps between its verify and close calls.
class TrustCheck {
 public:
  explicit TrustCheck(const std::wstring& path) {
    file_.cbStruct = sizeof(file_);
    file_.pcwszFilePath = path.c_str();
    data_.cbStruct = sizeof(data_);
    data_.dwUIChoice = WTD_UI_NONE;
    data_.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_;
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
    data_.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | WTD_DISABLE_MD2_MD4;
    status_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  ~TrustCheck() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  TrustCheck(const TrustCheck&) = delete;
  TrustCheck& operator=(const TrustCheck&) = delete;

  LONG status() const { return status_; }

  // The simple display name of the certificate that signed the file; empty when unknown.
  std::wstring signer_name() const {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain) return {};
    wchar_t name[512] = {};
    DWORD n = CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                                 nullptr, name, 512);
    return n > 1 ? std::wstring(name) : std::wstring();
  }

 private:
  GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file_{};
  WINTRUST_DATA data_{};
  LONG status_ = 0;
};

}  // namespace

void verify_update_signature(const std::filesystem::path& file) {
  const std::wstring path = file.wstring();
  TrustCheck check(path);
  if (check.status() != ERROR_SUCCESS) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(check.status()));
    throw OsError(std::string("The downloaded installer's signature is not valid (") +
                             code + "), so it was not started.");
  }
  if (check.signer_name() != widen(PELLWYN_UPDATE_PUBLISHER))
    throw OsError(std::string("The downloaded installer is not signed by ") +
                             PELLWYN_UPDATE_PUBLISHER + ", so it was not started.");
}

}  // namespace pellwyn::platform
