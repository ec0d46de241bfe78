#include "platform/windows/authenticode.h"

#include <gtest/gtest.h>

#include "win32_test_util.h"

using namespace pellwyn;

// An installer without a signature, and one signed by a certificate that is not the product's
// publisher (made at build time), are both refused with a reason.
TEST(Authenticode, RefusesUnsignedAndForeignSignatures) {
  const auto unsigned_refusal =
      windows::authenticode_refusal(test::program_dir() / PELLWYN_STAND_IN, PELLWYN_UPDATE_PUBLISHER);
  ASSERT_TRUE(unsigned_refusal);
  EXPECT_TRUE(unsigned_refusal->starts_with("The downloaded installer's signature is not valid (0x"))
      << *unsigned_refusal;

  const auto foreign = test::program_dir() / "signed_by_someone_else.exe";
  ASSERT_TRUE(std::filesystem::exists(foreign)) << "the build signs it with osslsigncode";
  const auto foreign_refusal = windows::authenticode_refusal(foreign, PELLWYN_UPDATE_PUBLISHER);
  ASSERT_TRUE(foreign_refusal);
  EXPECT_TRUE(foreign_refusal->ends_with("so it was not started.")) << *foreign_refusal;
}
