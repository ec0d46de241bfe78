#include "app/desktop_app.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProgressDialog>
#include <QUrl>

#include "app/workers.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/native.h"
#include "core/settings.h"
#include "data/text.h"
#include "platform/backend.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"
#include "services/updater.h"
#include "ui/login_window.h"

namespace pellwyn::app {

namespace {

Json json_of(const QVariantMap& map) {
  return Json::parse(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson().toStdString(),
                     nullptr, false);
}

}  // namespace

QString service_host() { return QUrl(QString::fromStdString(config::PRODUCTION_API)).host(); }

DesktopApp::DesktopApp(bool demo, bool skip_auth, DesktopOptions options)
    : options_(std::move(options)), demo_(demo), skip_auth_(skip_auth) {
  register_metatypes();
  api_base_ = config::service_base(load_settings().api_base_url());
  saved_ = load_auth();
  start_update_check();
  if (demo_ || skip_auth_) {
    ensure_overlay().show_overlay(std::nullopt);
    return;
  }
  show_login();
  if (!data::string_field(saved_, "token").empty()) restore_session();
}

DesktopApp::~DesktopApp() {
  shutdown();
  delete login_;
}

OverlayApp& DesktopApp::ensure_overlay() {
  if (!overlay_) {
    OverlayOptions overlay_options = options_.overlay;
    if (!overlay_options.ask) overlay_options.ask = options_.ask;  // one way to show a box
    overlay_ = std::make_unique<OverlayApp>(demo_, skip_auth_, std::move(overlay_options));
    connect(overlay_.get(), &OverlayApp::logged_out, this, &DesktopApp::show_login);
  }
  return *overlay_;
}

// ---- sign-in --------------------------------------------------------------------------------

void DesktopApp::restore_session() {
  if (login_) login_->begin_restore();
  auto client = std::make_shared<BillingClient>(api_base_, data::string_field(saved_, "token"));
  check_ = std::make_unique<SessionCheck>(
      this, client, [this](const Json& account) { on_session_ok(account); },
      [this](bool rejected) { on_session_failed(rejected); }, DESKTOP_JOIN_SECONDS);
}

void DesktopApp::on_session_ok(const Json& account) {
  OverlayApp& overlay = ensure_overlay();
  if (const std::string token = data::string_field(saved_, "token"); !token.empty())
    overlay.billing().set_token(token);
  enter_overlay(account);
}

void DesktopApp::on_session_failed(bool rejected) {
  // A token the service refuses is forgotten. A service that cannot be reached (offline, down,
  // timed out) says nothing about the token, so the stored sign-in stays for the next start.
  if (rejected) {
    clear_auth();
    saved_ = Json::object();
    if (overlay_) overlay_->billing().set_token("");
  }
  if (login_) login_->end_restore();
}

void DesktopApp::show_login() {
  if (login_) {
    disconnect(login_, nullptr, this, nullptr);
    login_->deleteLater();
  }
  login_ = new ui::LoginWindow(QString::fromStdString(api_base_));
  connect(login_, &ui::LoginWindow::signed_in, this, &DesktopApp::on_signed_in);
  connect(login_, &ui::LoginWindow::cancelled, this, &DesktopApp::on_login_cancelled);
  login_->show();
  login_->raise();
  login_->activateWindow();
}

void DesktopApp::on_login_cancelled() { QCoreApplication::quit(); }

void DesktopApp::on_signed_in(const QString& token, const QVariantMap& user) {
  const Json account = user.isEmpty() ? Json::object() : json_of(user);
  try {
    save_auth(Json{{"token", token.toStdString()}, {"email", data::field(account, "email")}});
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "the sign-in could not be stored:" << e.what();
  }
  ensure_overlay().billing().set_token(token.toStdString());
  enter_overlay(account.is_object() ? account : Json::object());
}

void DesktopApp::enter_overlay(const Json& account) {
  if (login_) {
    disconnect(login_, nullptr, this, nullptr);
    login_->dismiss();
    login_->deleteLater();
    login_ = nullptr;
  }
  const bool has_email = !data::string_field(account, "email").empty();
  ensure_overlay().show_overlay(has_email ? std::optional<Json>(account) : std::nullopt);
}

// ---- updates --------------------------------------------------------------------------------

int DesktopApp::ask(QMessageBox& box) { return options_.ask ? options_.ask(box) : box.exec(); }

bool DesktopApp::can_install_updates() const {
  return options_.launch_installer || platform::backend().can_install_updates();
}

void DesktopApp::start_update_check() {
  // An update this system cannot install would only cost a download of up to 1 GiB that ends in
  // an error: not even the service is asked.
  if (!can_install_updates()) {
    qCInfo(logging::app()) << "updates are not installed on this platform; no update check";
    return;
  }
  update_check_ = std::make_unique<UpdateCheckThread>(api_base_);
  connect(update_check_.get(), &UpdateCheckThread::available, this,
          &DesktopApp::on_update_available);
  connect(update_check_.get(), &UpdateCheckThread::finished, this,
          [this] { update_check_.reset(); });
  update_check_->start();
}

void DesktopApp::on_update_available(const Json& record) {
  if (update_prompted_ || !can_install_updates()) return;
  update_prompted_ = true;
  const QString version = QString::fromStdString(data::string_field(record, "version"));
  const QString notes = QString::fromStdString(data::string_field(record, "notes"));
  const Json& m = data::field(record, "mandatory");
  const bool mandatory = m.is_boolean() && m.get<bool>();

  QMessageBox box;
  box.setWindowTitle("Update available");
  QString text = QString("Pellwyn %1 is available.").arg(version);
  if (!notes.isEmpty()) text += "\n\n" + notes;
  box.setText(text);
  if (mandatory) {
    box.setInformativeText("This update is required to keep using Pellwyn.");
    box.setStandardButtons(QMessageBox::Ok);
  } else {
    box.setInformativeText("Update now? Pellwyn will close, install, and reopen.");
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
  }
  const int answer = ask(box);
  if (mandatory || answer == QMessageBox::Yes) download_update(data::string_field(record, "url"));
}

void DesktopApp::download_update(const std::string& url) {
  if (url.empty()) return;
  update_progress_ =
      new QProgressDialog(QString("Contacting %1\u2026").arg(service_host()), "Cancel", 0, 100);
  update_progress_->setWindowTitle("Updating Pellwyn");
  update_progress_->setMinimumDuration(0);
  update_progress_->setAutoClose(false);
  update_progress_->setAutoReset(false);
  update_progress_->setMinimumWidth(380);
  update_progress_->setModal(false);
  connect(update_progress_, &QProgressDialog::canceled, this, &DesktopApp::cancel_update);
  update_progress_->show();
  update_progress_->raise();
  QCoreApplication::processEvents();

  update_dl_ = std::make_unique<UpdateDownloadThread>(url, options_.update_directory);
  UpdateDownloadThread* download = update_dl_.get();
  connect(download, &UpdateDownloadThread::progress, this, &DesktopApp::on_update_progress);
  connect(download, &UpdateDownloadThread::done, this, &DesktopApp::on_update_downloaded);
  connect(download, &UpdateDownloadThread::failed, this, &DesktopApp::on_update_failed);
  connect(download, &UpdateDownloadThread::cancelled, this, &DesktopApp::on_update_cancelled);
  download->start();
}

void DesktopApp::on_update_progress(qint64 got, qint64 total) {
  if (!update_progress_) return;
  const double mb = static_cast<double>(got) / 1048576.0;
  if (total > 0) {
    update_progress_->setRange(0, 100);
    update_progress_->setValue(static_cast<int>(got * 100 / total));
    update_progress_->setLabelText(QString("Downloading Pellwyn\u2026 %1 MB of %2 MB")
                                       .arg(mb, 0, 'f', 1)
                                       .arg(static_cast<double>(total) / 1048576.0, 0, 'f', 1));
  } else {
    update_progress_->setRange(0, 0);
    update_progress_->setLabelText(QString("Downloading Pellwyn\u2026 %1 MB").arg(mb, 0, 'f', 1));
  }
}

void DesktopApp::cancel_update() {
  if (update_dl_) update_dl_->stop();
}

void DesktopApp::close_update_progress() {
  if (!update_progress_) return;
  update_progress_->close();
  update_progress_->deleteLater();
  update_progress_ = nullptr;
}

void DesktopApp::on_update_cancelled() {
  close_update_progress();
  update_dl_.reset();
  emit update_settled();
}

void DesktopApp::on_update_downloaded(const QString& path) {
  update_dl_.reset();
  if (update_progress_) {
    update_progress_->setRange(0, 0);
    update_progress_->setLabelText("Starting the installer\u2026");
    update_progress_->setCancelButton(nullptr);
    QCoreApplication::processEvents();
  }
  try {
    const std::filesystem::path file = native::utf8_path(path.toStdString());
    if (options_.launch_installer)
      options_.launch_installer(file);
    else
      launch_installer(file);
  } catch (const std::exception& e) {
    on_update_failed(QString::fromStdString(e.what()));
    return;
  }
  close_update_progress();
  emit update_settled();
  QCoreApplication::quit();
}

void DesktopApp::on_update_failed(const QString& message) {
  close_update_progress();
  update_dl_.reset();
  QMessageBox box(
      QMessageBox::Warning, "Update failed",
      "Could not install the update:\n" + message +
          QString("\n\nYou can download it directly from %1/download.").arg(service_host()),
      QMessageBox::Ok);
  ask(box);
  emit update_settled();
}

// ---- shut-down ------------------------------------------------------------------------------

void DesktopApp::shutdown() {
  if (shut_down_) {
    if (overlay_) overlay_->shutdown();
    return;
  }
  shut_down_ = true;
  if (check_) check_->stop();
  if (update_check_) update_check_->stop();
  if (update_dl_) update_dl_->stop();
  if (overlay_) overlay_->shutdown();
  if (check_) check_->join();
  if (update_check_) update_check_->join();
  if (update_dl_) update_dl_->join();
}

}  // namespace pellwyn::app
