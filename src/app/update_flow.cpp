/*
 * Takes an update from check to prompt, download and installer launch, each step started by a
 * signal of the one before. The check and the download have their own threads, while the dialogs
 * and all slots belong to this object. A started download ends in on_cancelled(), on_downloaded()
 * or on_failed(), and each of these paths emits settled; a declined update or one without a URL
 * does not.
 */
#include "app/update_flow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>

#include "app/workers.h"
#include "core/config.h"
#include "core/json_fields.h"
#include "core/logging.h"
#include "core/native.h"
#include "platform/backend.h"
#include "services/updater.h"

namespace pellwyn::app {

QString service_host() { return QString::fromStdString(config::production_host()); }

UpdateFlow::UpdateFlow(std::string api_base, UpdateOptions options, QObject* parent)
    : QObject(parent), api_base_(std::move(api_base)), options_(std::move(options)) {}

// Both threads are told to stop before either is waited for, so their endings overlap.
UpdateFlow::~UpdateFlow() {
  stop();
  join();
}

void UpdateFlow::stop() {
  if (check_) check_->stop();
  if (download_) download_->stop();
}

void UpdateFlow::join() {
  if (check_) check_->join();
  if (download_) download_->join();
}

int UpdateFlow::ask(QMessageBox& box) { return options_.ask ? options_.ask(box) : box.exec(); }

// A launcher given in the options counts as able to install, whatever the platform backend says.
bool UpdateFlow::can_install() const {
  return options_.launch_installer || platform::backend().can_install_updates();
}

void UpdateFlow::start_check() {
  // An update this system cannot install would only cost a download of up to 1 GiB that ends in
  // an error: not even the service is asked.
  if (!can_install()) {
    qCInfo(logging::app()) << "updates are not installed on this platform; no update check";
    return;
  }
  check_ = std::make_unique<UpdateCheckThread>(api_base_);
  connect(check_.get(), &UpdateCheckThread::available, this, &UpdateFlow::on_update_available);
  connect(check_.get(), &UpdateCheckThread::finished, this, [this] { check_.reset(); });
  check_->start();
}

void UpdateFlow::on_update_available(const Json& record) {
  if (prompted_ || !can_install()) return;
  // Set before the box opens, because a modal box runs its own event loop and a second available
  // signal could arrive meanwhile. It is not reset here, so a declined update is not offered
  // again.
  prompted_ = true;
  const QString version = QString::fromStdString(string_field(record, "version"));
  const QString notes = QString::fromStdString(string_field(record, "notes"));
  const Json& m = field(record, "mandatory");
  // Only a JSON true makes the update mandatory; a missing field or the string "true" leaves it
  // optional.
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
  // A mandatory update goes ahead however the box was closed; an optional one needs an explicit
  // Yes.
  if (mandatory || answer == QMessageBox::Yes) download(string_field(record, "url"));
}

void UpdateFlow::download(const std::string& url) {
  if (url.empty()) return;
  progress_ =
      new QProgressDialog(QString("Contacting %1\u2026").arg(service_host()), "Cancel", 0, 100);
  progress_->setWindowTitle("Updating Pellwyn");
  progress_->setMinimumDuration(0);
  // By default the dialog resets and hides itself on reaching its maximum, but on_downloaded()
  // still needs it for the installer step.
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setMinimumWidth(380);
  progress_->setModal(false);
  connect(progress_, &QProgressDialog::canceled, this, &UpdateFlow::cancel);
  progress_->show();
  progress_->raise();
  // Lets the dialog paint before the download is set up.
  QCoreApplication::processEvents();

  download_ = std::make_unique<UpdateDownloadThread>(url, options_.directory);
  UpdateDownloadThread* download = download_.get();
  // All signals are connected before start(), so an early failure is not missed.
  connect(download, &UpdateDownloadThread::progress, this, &UpdateFlow::on_progress);
  connect(download, &UpdateDownloadThread::done, this, &UpdateFlow::on_downloaded);
  connect(download, &UpdateDownloadThread::failed, this, &UpdateFlow::on_failed);
  connect(download, &UpdateDownloadThread::cancelled, this, &UpdateFlow::on_cancelled);
  download->start();
}

void UpdateFlow::on_progress(qint64 got, qint64 total) {
  if (!progress_) return;
  const double mb = static_cast<double>(got) / 1048576.0;
  // The range is set each time because an earlier report without a total may have switched it to
  // busy. 52428800 of 209715200 bytes gives 25 and "50.0 MB of 200.0 MB".
  if (total > 0) {
    progress_->setRange(0, 100);
    progress_->setValue(static_cast<int>(got * 100 / total));
    progress_->setLabelText(QString("Downloading Pellwyn\u2026 %1 MB of %2 MB")
                                .arg(mb, 0, 'f', 1)
                                .arg(static_cast<double>(total) / 1048576.0, 0, 'f', 1));
  } else {
    // A range of 0 to 0 makes Qt show a busy bar, used while the total size is unknown.
    progress_->setRange(0, 0);
    progress_->setLabelText(QString("Downloading Pellwyn\u2026 %1 MB").arg(mb, 0, 'f', 1));
  }
}

// Only asks the thread to stop; the dialog is closed when its cancelled signal reaches
// on_cancelled(). The null test matters because closing a QProgressDialog also emits canceled,
// which can come after on_downloaded() has reset download_.
void UpdateFlow::cancel() {
  if (download_) download_->stop();
}

void UpdateFlow::close_progress() {
  if (!progress_) return;
  progress_->close();
  progress_->deleteLater();
  progress_ = nullptr;
}

void UpdateFlow::on_cancelled() {
  close_progress();
  download_.reset();
  emit settled();
}

void UpdateFlow::on_downloaded(const QString& path) {
  download_.reset();
  if (progress_) {
    progress_->setRange(0, 0);
    progress_->setLabelText("Starting the installer\u2026");
    // The download is over, so there is nothing left for the button to cancel.
    progress_->setCancelButton(nullptr);
    // Paints the new label now, since launching the installer may hold up the event loop.
    QCoreApplication::processEvents();
  }
  try {
    const std::filesystem::path file = native::utf8_path(path.toStdString());
    if (options_.launch_installer)
      options_.launch_installer(file);
    else
      launch_installer(file);
  } catch (const std::exception& e) {
    // on_failed() closes the dialog, tells the user and emits settled; returning here keeps the
    // program running instead of quitting.
    on_failed(QString::fromStdString(e.what()));
    return;
  }
  close_progress();
  // settled goes out before quit(), so its direct listeners have run by the time the event loop is
  // told to end.
  emit settled();
  QCoreApplication::quit();
}

void UpdateFlow::on_failed(const QString& message) {
  close_progress();
  download_.reset();
  QMessageBox box(
      QMessageBox::Warning, "Update failed",
      "Could not install the update:\n" + message +
          QString("\n\nYou can download it directly from %1/download.").arg(service_host()),
      QMessageBox::Ok);
  // settled waits until the user has closed this message.
  ask(box);
  emit settled();
}

}  // namespace pellwyn::app
