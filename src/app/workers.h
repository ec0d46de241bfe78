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
#include "services/worker.h"

namespace pellwyn::data {
class Catalog;
}

namespace pellwyn::app {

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
  // Every request of the load carries `cancel`, so a card service that holds its answers cannot
  // hold the worker's join.
  void run(const CancelFlag& cancel);

 signals:
  // The cards and ratings are in; their art is still being hashed.
  void cards_ready();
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
  // Every request of the look-up carries `cancel`.
  void run(const CancelFlag& cancel);

 signals:
  void found(const QString& set_code);

 private:
  std::vector<int64_t> arena_ids_;
  std::string scryfall_api_;
};

class LocalAdvice;

// An answer of the service, or (`offline`) the same answer worked out here because the service
// could not be reached.
using Answered = std::function<void(const Json& answer, bool offline)>;

// One analysis call. With `local`, a call that gets no answer at all (no connection, name not
// found, time-out) is answered on the same thread by the local engine, unless the client has no
// token: a signed-out client is not given grades. A refusal (4xx, 5xx) stays a failure.
class AnalyzeThread : public ServiceCall {
 public:
  AnalyzeThread(QObject* owner, std::shared_ptr<BillingClient> client, AnalyzeRequest payload,
                std::shared_ptr<const LocalAdvice> local, Answered on_done, Failed on_failed);
};

// One deck-build call, falling back like the analysis.
class DeckBuildThread : public ServiceCall {
 public:
  DeckBuildThread(QObject* owner, std::shared_ptr<BillingClient> client, DeckRequest payload,
                  std::shared_ptr<const LocalAdvice> local, Answered on_done, Failed on_failed);
};

// Asks the service for the signed-in account (confirming a stored sign-in, or the account
// refresh of the overlay). `rejected` tells a refused token from a service that could not be
// reached.
class SessionCheck : public ServiceCall {
 public:
  SessionCheck(QObject* owner, std::shared_ptr<BillingClient> client, Done on_ok,
               std::function<void(bool rejected)> on_failed, int join_seconds = JOIN_SECONDS);
};

// Asks the service whether a newer version exists; silent on every failure.
class UpdateCheckThread : public QObject {
  Q_OBJECT
 public:
  explicit UpdateCheckThread(std::string api_base);
  void start();
  void stop() { worker_.stop(); }
  bool join() { return worker_.join(); }

 signals:
  void available(const pellwyn::Json& record);
  // After `available`, or without it.
  void finished();

 private:
  std::string api_base_;
  Worker worker_;
};

// Downloads an update installer with progress; `stop` ends it at once, even mid-stall.
class UpdateDownloadThread : public QObject {
  Q_OBJECT
 public:
  UpdateDownloadThread(std::string url, std::filesystem::path directory = {});
  void start();
  void stop() { worker_.stop(); }
  bool join() { return worker_.join(); }

 signals:
  void progress(qint64 got, qint64 total);
  void done(const QString& path);
  void failed(const QString& message);
  void cancelled();

 private:
  std::string url_;
  std::filesystem::path directory_;
  Worker worker_;
};

// Registers the records that cross threads in queued signals. Called once before any worker
// starts; harmless to call again.
void register_metatypes();

}  // namespace pellwyn::app
