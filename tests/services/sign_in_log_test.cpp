// The log file after a sign-in and the failures around it: the warnings are there, the secrets
// are not.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <iterator>

#include "core/config.h"
#include "core/logging.h"
#include "fake_service.h"
#include "services/auth_flow.h"
#include "services/credential_store.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"
#include "services/telemetry.h"

namespace pellwyn {
namespace {

namespace fs = std::filesystem;

// The log is searched as one text after the file is closed, so every step that could mention the
// token, password or e-mail has to run between install and uninstall. The three values are
// distinctive strings, so that finding one in the log can only mean it was written there.
TEST(SignInLog, WarningsReachTheLogFileAndNoSecretDoes) {
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  const fs::path log = folder / "pellwyn.log";
  const std::string token = std::string(account_token_prefix()) + "Zq7tokenSECRET41";
  const std::string password = "Pw-correct-horse-91";
  const std::string email = "player.secret@example.org";

  test::FakeService service;
  service.server.Post("/api/auth/login", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(Json{{"token", token}, {"user", {{"email", email}}}}.dump(),
                    "application/json");
  });
  service.server.Post("/api/auth/register", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 409;
    res.set_content(R"({"message": "That e-mail already has an account."})", "application/json");
  });
  service.server.Post("/api/telemetry",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  service.start();

  // Installed before any client exists, so that the first request is already covered.
  logging::install_log_file(log, false);
  {
    // The block ends before the log is uninstalled: what the clients, the telemetry and the
    // listener log while being destroyed still lands in the file.
    BillingClient client(service.url());
    ASSERT_EQ(client.login(email, password)["token"], token);
    // The 409 answer surfaces as an exception, although its body is well-formed JSON.
    EXPECT_THROW(client.register_account(email, password), ServiceError);

    // A system without a credential store keeps the sign-in, and says so.
    MemoryCredentialStore unavailable(false);
    save_auth(unavailable, folder / "auth.json", Json{{"token", token}, {"email", email}});
    load_auth(unavailable, folder / "auth.json");
    // An older release's file with the token in plain text, on a read-only store.
    config::save_json(folder / "old-auth.json", Json{{"token", token}, {"email", email}});
    load_auth(unavailable, folder / "old-auth.json");

    // Telemetry that the service refuses, with the player's e-mail in its events.
    Telemetry telemetry(service.url(), token, true,
                        {.queue_path = folder / "queue.json",
                         .flush_interval = std::chrono::hours(1),
                         .upload_timeout_s = 5,
                         .shutdown_timeout_s = 5});
    // The 25th event starts an upload by itself; the one-hour interval keeps the timer out of it.
    for (int i = 0; i < 25; ++i) telemetry.record("session_start", {{"email", email}});
    // The upload must be over before the block ends, or its failure might not be in the log yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !telemetry.upload_in_flight(); }, 10000));

    LoopbackAuthServer listener([](const std::string&) { return false; });
    listener.open_browser(service.url());
    listener.close();
  }
  logging::uninstall_log_file();

  std::ifstream in(log, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // These two checks come first for a reason: an empty log would pass the search for secrets
  // without proving anything.
  EXPECT_NE(text.find("pellwyn.services"), std::string::npos) << text;
  EXPECT_NE(text.find("credential store"), std::string::npos) << text;
  for (const std::string& secret : {token, password, email})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " is in the log:\n" << text;
}

}  // namespace
}  // namespace pellwyn
