// The installer must carry a valid Authenticode signature (chain and revocation checked
// by WinVerifyTrust) whose signing certificate names the product's publisher.
#include "platform/windows/authenticode.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include <cstdio>

#include "platform/windows/wide_text.h"

namespace pellwyn::windows {

namespace {

// Refuses signatures hashed with MD2 or MD4; mingw-w64's headers lack the documented flag.
constexpr DWORD DISABLE_MD2_MD4 = 0x00002000;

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
    data_.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | DISABLE_MD2_MD4;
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
    CRYPT_PROVIDER_SGNR* signer =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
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

std::optional<std::string> authenticode_refusal(const std::filesystem::path& file,
                                                const std::string& publisher) {
  const std::wstring path = file.wstring();
  TrustCheck check(path);
  if (check.status() != ERROR_SUCCESS) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(check.status()));
    return std::string("The downloaded installer's signature is not valid (") + code +
           "), so it was not started.";
  }
  if (check.signer_name() != widen(publisher))
    return "The downloaded installer is not signed by " + publisher + ", so it was not started.";
  return std::nullopt;
}

}  // namespace pellwyn::windows
