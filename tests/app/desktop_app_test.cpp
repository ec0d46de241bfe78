// The desktop shell: the stored sign-in confirmed or refused at start, sign-out and back in, and
// the update offer with its download.
#include "app/desktop_app.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QProgressDialog>
#include <QTest>
#include <atomic>
#include <condition_variable>

#include "app/shell_fixture.h"
#include "draft/session.h"
#include "platform/backend.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"
#include "ui/artifacts.h"
#include "ui/login_window.h"
#include "ui/settings_window.h"
#include "ui/ui_test_app.h"

namespace pellwyn::app {
namespace {

class DesktopShell : public test::ShellFixture {
 protected:
  DesktopOptions options() {
    DesktopOptions o;
    o.overlay = overlay_options();
    o.ask = [this](QMessageBox& box) {
      asked.push_back(box.windowTitle() + "|" + box.text() + "|" + box.informativeText());
      if (box.windowTitle() == "Update available") save_artifact(&box, "shell_update_offer");
      return answer;
    };
    o.launch_installer = [this](const std::filesystem::path& path) {
      launched = path;
      if (!refuse.empty()) throw std::runtime_error(refuse);
    };
    return o;
  }

  QStringList asked;
  int answer = QMessageBox::No;
  std::filesystem::path launched;
  std::string refuse;
};

// A stored sign-in the service accepts: the login window is busy while it is checked, then
// closes, and the overlay opens with the account.
TEST_F(DesktopShell, AStoredSignInTheServiceAcceptsOpensTheOverlay) {
  save_auth(Json{{"token", "good-token"}, {"email", "player@example.com"}});
  DesktopApp shell(false, false, options());
  ASSERT_NE(shell.login(), nullptr);
  EXPECT_TRUE(shell.login()->busy());
  save_artifact(shell.login(), "shell_login_restoring");
  WAIT_UNTIL(shell.overlay() && shell.overlay()->active());
  EXPECT_EQ(shell.login(), nullptr);
  EXPECT_EQ(shell.overlay()->session().account_email, "player@example.com");
  EXPECT_EQ(shell.overlay()->billing().token(), "good-token");
  shell.shutdown();
}

// A token the service refuses is forgotten; a service that cannot be reached keeps it. Either
// way the login window becomes usable and no overlay exists.
TEST_F(DesktopShell, ARefusedStoredSignInIsForgottenAnUnreachableServiceKeepsIt) {
  struct Case {
    const char* token;
    bool service_down;
    bool kept;
  };
  for (const Case c : {Case{"bad-token", false, false}, Case{"good-token", true, true}}) {
    if (c.service_down) write_config("http://127.0.0.1:9");
    save_auth(Json{{"token", c.token}, {"email", "player@example.com"}});
    DesktopApp shell(false, false, options());
    WAIT_UNTIL(!shell.checking_session());
    ASSERT_NE(shell.login(), nullptr);
    EXPECT_FALSE(shell.login()->busy());
    EXPECT_EQ(shell.overlay(), nullptr);
    EXPECT_EQ(load_auth().value("token", ""), c.kept ? c.token : "") << c.token;
    shell.shutdown();
    clear_auth();
  }
}

// Signing out brings the login window back; signing in again reuses the one overlay, whose
// workers keep running rather than starting twice.
TEST_F(DesktopShell, SigningOutAndInReusesTheOverlay) {
  save_auth(Json{{"token", "good-token"}, {"email", "player@example.com"}});
  DesktopApp shell(false, false, options());
  WAIT_UNTIL(shell.overlay() && shell.overlay()->active());
  OverlayApp* overlay = shell.overlay();
  emit overlay->settings().logout_requested();
  ASSERT_NE(shell.login(), nullptr);
  EXPECT_FALSE(overlay->active());
  EXPECT_EQ(load_auth().value("token", ""), "");

  emit shell.sign_in().signed_in("good-token", QVariantMap{{"email", "player@example.com"}});
  EXPECT_EQ(shell.overlay(), overlay);
  EXPECT_TRUE(overlay->active());
  EXPECT_TRUE(overlay->log_started());
  EXPECT_EQ(load_auth().value("token", ""), "good-token");
  shell.shutdown();
}

// An optional update declined is not offered again in the same run.
TEST_F(DesktopShell, ADeclinedUpdateIsOfferedOnce) {
  DesktopApp shell(true, false, options());
  const Json record = {{"version", "9.9.9"},
                       {"notes", "Faster."},
                       {"mandatory", false},
                       {"url", service.url() + "/dl/setup.exe"}};
  shell.on_update_available(record);
  shell.on_update_available(record);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0],
            "Update available|Pellwyn 9.9.9 is available.\n\nFaster.|"
            "Update now? Pellwyn will close, install, and reopen.");
  EXPECT_FALSE(shell.downloading_update());
  shell.shutdown();
}

// Where the platform cannot install an update (Linux), the service is not even asked for one
// and no offer is shown: the download would only end in "Updating is not supported on this
// platform.".
TEST_F(DesktopShell, NoUpdateIsOfferedWhereThePlatformCannotInstallIt) {
  ASSERT_FALSE(platform::backend().can_install_updates());
  DesktopOptions o = options();
  o.launch_installer = nullptr;
  DesktopApp shell(true, false, o);
  EXPECT_FALSE(shell.checking_for_update());
  shell.on_update_available(
      Json{{"version", "9.9.9"}, {"mandatory", true}, {"url", service.url() + "/dl/setup.exe"}});
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_FALSE(shell.downloading_update());
  EXPECT_FALSE(shell.update_progress());
  shell.shutdown();
  for (const auto& request : service.requests()) EXPECT_NE(request.path, "/api/app/version");
}

// A mandatory update downloads whatever closed the box; without a length the dialog shows a busy
// bar and the megabytes so far; a download that fails its check ends in the "Update failed" box.
TEST_F(DesktopShell, AMandatoryUpdateDownloadsWithABusyBarAndAFailedCheckIsReported) {
  std::mutex mutex;
  std::condition_variable cv;
  bool finish = false;
  service.server.Get("/dl/setup.exe", [&](const auto&, auto& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [&](size_t, httplib::DataSink& sink) {
          const std::string piece(3670016 / 8, 'x');
          for (int i = 0; i < 8; ++i) sink.write(piece.data(), piece.size());
          std::unique_lock lock(mutex);
          cv.wait_for(lock, std::chrono::seconds(20), [&] { return finish; });
          sink.done();
          return true;
        });
  });
  refuse = "The installer's signature is not valid";
  DesktopApp shell(true, false, options());
  shell.on_update_available(
      Json{{"version", "9.9.9"}, {"mandatory", true}, {"url", service.url() + "/dl/setup.exe"}});
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].endsWith("|This update is required to keep using Pellwyn."));
  ASSERT_TRUE(shell.update_progress());
  EXPECT_EQ(shell.update_progress()->windowTitle(), "Updating Pellwyn");
  WAIT_UNTIL(shell.update_progress() &&
             shell.update_progress()->labelText() == QString("Downloading Pellwyn\u2026 3.5 MB"));
  EXPECT_EQ(shell.update_progress()->maximum(), 0);
  save_artifact(shell.update_progress(), "shell_update_progress");
  {
    std::lock_guard lock(mutex);
    finish = true;
  }
  cv.notify_all();
  WAIT_UNTIL(asked.size() == 2);
  EXPECT_FALSE(launched.empty());
  EXPECT_TRUE(
      asked[1].startsWith("Update failed|Could not install the update:\n"
                          "The installer's signature is not valid\n\n"
                          "You can download it directly from "));
  EXPECT_FALSE(shell.update_progress());
  shell.shutdown();
}

// Cancelling a download closes the dialog, starts nothing, reports no failure, and leaves the
// program running; an update record without an address starts no download at all.
TEST_F(DesktopShell, ACancelledDownloadClosesTheDialogAndStartsNothing) {
  std::atomic<bool> stop_sending{false};
  service.server.Get("/dl/setup.exe", [&](const auto&, auto& res) {
    res.set_content_provider(
        64u << 20, "application/octet-stream", [&](size_t, size_t, httplib::DataSink& sink) {
          const std::string piece(64 * 1024, 'x');
          if (stop_sending) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a slow line, not a wait
          return sink.write(piece.data(), piece.size());
        });
  });
  {
    DesktopApp shell(true, false, options());
    shell.on_update_available(Json{{"version", "9.9.9"}, {"mandatory", true}});
    EXPECT_FALSE(shell.update_progress()) << "no address, no download";
    shell.shutdown();
  }
  DesktopApp second(true, false, options());
  second.on_update_available(
      Json{{"version", "9.9.9"}, {"mandatory", true}, {"url", service.url() + "/dl/setup.exe"}});
  ASSERT_TRUE(second.update_progress());
  WAIT_UNTIL(second.update_progress()->labelText().contains(" MB of 64.0 MB"));
  emit second.update_progress()->canceled();
  WAIT_UNTIL(!second.downloading_update());
  stop_sending = true;
  EXPECT_FALSE(second.update_progress());
  EXPECT_TRUE(launched.empty());
  EXPECT_EQ(asked.size(), 2) << "only the two offers; no failure box";
  second.shutdown();
}

}  // namespace
}  // namespace pellwyn::app
