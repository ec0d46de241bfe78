#include "platform/windows/authenticode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "win32_test_util.h"

// clang-format off
#include <wincrypt.h>
// clang-format on

using namespace pellwyn;
namespace fs = std::filesystem;

namespace {

// Trusts a self-made signing certificate as a root for this user while the object lives. Only
// done under Wine, where no prompt asks the user first and the prefix is the test's own.
class TrustedRoot {
 public:
  explicit TrustedRoot(const fs::path& der) {
    std::ifstream in(der, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    store_ = CertOpenSystemStoreW(0, L"ROOT");
    if (store_)
      added_ = CertAddEncodedCertificateToStore(
          store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(bytes.data()),
          DWORD(bytes.size()), CERT_STORE_ADD_REPLACE_EXISTING, &cert_);
  }
  ~TrustedRoot() {
    if (cert_) CertDeleteCertificateFromStore(cert_);  // frees the context too
    if (store_) CertCloseStore(store_, 0);
  }
  bool ok() const { return added_; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT cert_ = nullptr;
  bool added_ = false;
};

fs::path bin(const char* name) { return test::program_dir() / name; }

}  // namespace

TEST(Authenticode, RefusesUnsignedAndForeignInstallers) {
  const auto unsigned_refusal = windows::authenticode_refusal(bin(PELLWYN_STAND_IN), "Pellwyn");
  ASSERT_TRUE(unsigned_refusal);
  EXPECT_TRUE(
      unsigned_refusal->starts_with("The downloaded installer's signature is not valid (0x"))
      << *unsigned_refusal;
  EXPECT_TRUE(windows::authenticode_refusal(bin("signed_by_someone_else.exe"), "Pellwyn"));
}

// A certificate no trusted root vouches for is refused whatever name it carries. Wine checks
// the signature but not the chain up to a trusted root, so there the name alone decides.
TEST(Authenticode, UntrustedSignerIsRefused) {
  if (test::running_on_wine()) GTEST_SKIP() << "Wine does not check the chain to a trusted root";
  const auto refusal = windows::authenticode_refusal(bin("signed_by_pellwyn.exe"), "Pellwyn");
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->starts_with("The downloaded installer's signature is not valid (0x"))
      << *refusal;
}

// With the signers' certificates trusted, the name on the signature decides.
TEST(Authenticode, TrustedSignatureMustNameThePublisher) {
  if (!test::running_on_wine()) GTEST_SKIP() << "trusting a root certificate asks the user";
  TrustedRoot pellwyn(bin("signer_pellwyn.cer"));
  TrustedRoot someone_else(bin("signer_someone_else.cer"));
  ASSERT_TRUE(pellwyn.ok() && someone_else.ok());
  EXPECT_EQ(windows::authenticode_refusal(bin("signed_by_pellwyn.exe"), "Pellwyn"), std::nullopt);
  EXPECT_EQ(windows::authenticode_refusal(bin("signed_by_someone_else.exe"), "Pellwyn"),
            "The downloaded installer is not signed by Pellwyn, so it was not started.");
}
