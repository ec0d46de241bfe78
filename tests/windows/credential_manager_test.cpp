#include "platform/windows/credential_manager.h"

#include <gtest/gtest.h>
#include <windows.h>
// wincred.h uses the types windows.h declares, so it comes after it.
#include <wincred.h>

#include <string>

using namespace pellwyn;
using windows::CredentialStatus;

namespace {

// A target of this run only, removed again whatever the test did.
class CredentialManager : public ::testing::Test {
 protected:
  void TearDown() override { windows::delete_credential(target); }
  // Cyrillic and CJK in the name: the target crosses the UTF-8 / UTF-16 boundary.
  const std::string target = "Pellwyn-test \xd0\x98\xd0\xb3\xd1\x80\xd0\xb0 \xe6\xb8\xac/" +
                             std::to_string(GetCurrentProcessId());
};

TEST_F(CredentialManager, WritesReadsReplacesAndDeletes) {
  EXPECT_EQ(windows::read_credential(target).status, CredentialStatus::NotFound);
  EXPECT_EQ(windows::delete_credential(target), CredentialStatus::NotFound);

  // The secret comes back byte for byte, non-ASCII and embedded zero bytes included.
  const std::string first("pwa_first\0\xe2\x80\xa6 token", 20);
  ASSERT_EQ(windows::write_credential(target, "token", first), CredentialStatus::Ok);
  windows::StoredCredential stored = windows::read_credential(target);
  EXPECT_EQ(stored.status, CredentialStatus::Ok);
  EXPECT_EQ(stored.secret, first);

  ASSERT_EQ(windows::write_credential(target, "token", "pwa_second"), CredentialStatus::Ok);
  EXPECT_EQ(windows::read_credential(target).secret, "pwa_second");

  EXPECT_EQ(windows::delete_credential(target), CredentialStatus::Ok);
  EXPECT_EQ(windows::read_credential(target).status, CredentialStatus::NotFound);
}

// What Credential Manager shows for the entry: a generic credential kept on this machine.
TEST_F(CredentialManager, KeepsAGenericCredentialOnThisMachine) {
  ASSERT_EQ(windows::write_credential(target, "token", "pwa_x"), CredentialStatus::Ok);
  const std::wstring wide_target(L"Pellwyn-test \u0418\u0433\u0440\u0430 \u6e2c/" +
                                 std::to_wstring(GetCurrentProcessId()));
  PCREDENTIALW credential = nullptr;
  ASSERT_TRUE(CredReadW(wide_target.c_str(), CRED_TYPE_GENERIC, 0, &credential));
  EXPECT_EQ(credential->Persist, DWORD(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_STREQ(credential->UserName, L"token");
  CredFree(credential);
}

// The largest secret Credential Manager keeps is stored; one byte more is refused as a store
// failure, and what was stored before stays.
TEST_F(CredentialManager, SecretSizeLimit) {
  const std::string largest(CRED_MAX_CREDENTIAL_BLOB_SIZE, 'k');
  ASSERT_EQ(windows::write_credential(target, "token", largest), CredentialStatus::Ok);
  EXPECT_EQ(windows::write_credential(target, "token", largest + "k"),
            CredentialStatus::Unavailable);
  EXPECT_EQ(windows::read_credential(target).secret, largest);
}

}  // namespace
