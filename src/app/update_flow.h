#pragma once
// Threads: the UI thread; the check and the download run on workers of their own.
//
// The update offer at every start: ask the service for a newer version, offer it, download it
// with a progress dialog the user can cancel, and hand the verified installer to the system.
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"

class QMessageBox;

namespace pellwyn::app {

class UpdateCheckThread;
class UpdateDownloadThread;

// "api.pellwyn.example": the service website's host, as messages name it.
QString service_host();

struct UpdateOptions {
  // Shows a message box modally and returns the button chosen; empty: the box's own exec().
  std::function<int(QMessageBox&)> ask;
  // Where downloads go; empty: a private folder made for each download.
  std::filesystem::path directory;
  // Hands a verified installer to the system; empty: the platform's own, and updates are offered
  // only where the platform can install them.
  std::function<void(const std::filesystem::path&)> launch_installer;
};

class UpdateFlow : public QObject {
  Q_OBJECT
 public:
  UpdateFlow(std::string api_base, UpdateOptions options, QObject* parent = nullptr);
  // Stops and joins.
  ~UpdateFlow() override;

  // Asks the service once, where this system can install what it would offer.
  void start_check();
  // Offers `record` ({"version", "notes", "mandatory", "url"}); once per run.
  void on_update_available(const Json& record);
  // Ends a running download; the dialog closes and nothing is started.
  void cancel();
  void stop();
  void join();

  QProgressDialog* progress() const { return progress_; }
  bool downloading() const { return download_ != nullptr; }
  bool checking() const { return check_ != nullptr; }

 signals:
  // The flow reached an end: the installer was handed over, or it failed or was cancelled.
  void settled();

 private:
  bool can_install() const;
  void download(const std::string& url);
  void on_progress(qint64 got, qint64 total);
  void on_cancelled();
  void on_downloaded(const QString& path);
  void on_failed(const QString& message);
  void close_progress();
  int ask(QMessageBox& box);

  std::string api_base_;
  UpdateOptions options_;
  std::unique_ptr<UpdateCheckThread> check_;
  std::unique_ptr<UpdateDownloadThread> download_;
  QPointer<QProgressDialog> progress_;
  bool prompted_ = false;
};

}  // namespace pellwyn::app
