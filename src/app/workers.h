#pragma once
// The shell's worker threads. Each reports only through queued signals; none touches a window
// or the draft session.
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/models.h"
#include "services/service_client.h"

namespace pellwyn::data {
class Catalog;
}

namespace pellwyn::app {

// Marks the events of the catch-up read: the newest "pack" is the one on screen and stays live,
// everything else is history. Without a pack, or when a pick or the draft's end follows the
// newest pack, every event is history.
void mark_backlog(std::vector<DraftEvent>& events);

// Follows the game's log on its own thread (moved there; `run` is started by the thread's
// started signal) and emits its draft events in order.
class LogWorker : public QObject {
  Q_OBJECT
 public:
  explicit LogWorker(std::filesystem::path path, double poll_interval_s = 0.25);
  // Any thread. The loop ends within about one poll interval.
  void stop() { stop_ = true; }
  void run();

 signals:
  void event(const pellwyn::DraftEvent& event);
  void status(const QString& text);
  void finished();

 private:
  std::filesystem::path path_;
  double poll_interval_s_;
  std::atomic<bool> stop_{false};
};

// One catalog load (cards and ratings, stored art hashes, then hashing what is missing).
class CatalogLoadWorker : public QObject {
  Q_OBJECT
 public:
  CatalogLoadWorker(data::Catalog& catalog, std::string set_code, std::string format)
      : catalog_(catalog), set_code_(std::move(set_code)), format_(std::move(format)) {}
  // Any thread: ends the art-hashing walk early (shut-down).
  void stop() { stop_ = true; }
  void run();

 signals:
  void finished(const QString& status);
  void failed(const QString& message);

 private:
  data::Catalog& catalog_;
  std::string set_code_, format_;
  std::atomic<bool> stop_{false};
};

// Finds the set of a pack from its card ids (Scryfall).
class SetDetectWorker : public QObject {
  Q_OBJECT
 public:
  SetDetectWorker(std::vector<int64_t> arena_ids, std::string scryfall_api)
      : arena_ids_(std::move(arena_ids)), scryfall_api_(std::move(scryfall_api)) {}
  void run();

 signals:
  void found(const QString& set_code);

 private:
  std::vector<int64_t> arena_ids_;
  std::string scryfall_api_;
};

// One call to the product's service on a thread of its own: `done` with the answer, or
// `failed` with the error's message.
class ServiceCallThread : public QThread {
  Q_OBJECT
 signals:
  void done(const pellwyn::Json& answer);
  // `unreachable`: no answer came at all (no connection, name not found, time-out), as opposed to
  // an answer that refused or could not be read.
  void failed(const QString& message, bool unreachable);

 protected:
  ServiceCallThread(std::function<Json()> call, const char* what)
      : call_(std::move(call)), what_(what) {}
  void run() override;

 private:
  std::function<Json()> call_;
  const char* what_;
};

// One analysis call.
class AnalyzeThread : public ServiceCallThread {
 public:
  AnalyzeThread(std::shared_ptr<BillingClient> client, AnalyzeRequest payload)
      : ServiceCallThread([client, payload] { return client->analyze(payload); }, "pack analysis") {}
};

// One deck-build call.
class DeckBuildThread : public ServiceCallThread {
 public:
  DeckBuildThread(std::shared_ptr<BillingClient> client, DeckRequest payload)
      : ServiceCallThread([client, payload] { return client->build_deck(payload); }, "deck build") {}
};

// Asks the service for the signed-in account (confirming a stored sign-in, or the account
// refresh of the overlay). `rejected` tells a refused token from a service that could not be
// reached.
class SessionCheck : public QThread {
  Q_OBJECT
 public:
  explicit SessionCheck(std::shared_ptr<BillingClient> client) : client_(std::move(client)) {}

 signals:
  void ok(const pellwyn::Json& account);
  void failed(bool rejected, const QString& message);

 protected:
  void run() override;

 private:
  std::shared_ptr<BillingClient> client_;
};

// Asks the service whether a newer version exists; silent on every failure.
class UpdateCheckThread : public QThread {
  Q_OBJECT
 public:
  explicit UpdateCheckThread(std::string api_base) : api_base_(std::move(api_base)) {}

 signals:
  void available(const pellwyn::Json& record);

 protected:
  void run() override;

 private:
  std::string api_base_;
};

// Downloads an update installer with progress; `stop` ends it between chunks.
class UpdateDownloadThread : public QThread {
  Q_OBJECT
 public:
  UpdateDownloadThread(std::string url, std::filesystem::path directory = {})
      : url_(std::move(url)), directory_(std::move(directory)) {}
  void stop() { stop_ = true; }

 signals:
  void progress(qint64 got, qint64 total);
  void done(const QString& path);
  void failed(const QString& message);
  void cancelled();

 protected:
  void run() override;

 private:
  std::string url_;
  std::filesystem::path directory_;
  std::atomic<bool> stop_{false};
};

// Registers the records that cross threads in queued signals. Called once before any worker
// starts; harmless to call again.
void register_metatypes();

}  // namespace pellwyn::app
