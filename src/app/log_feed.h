#pragma once
// Threads: every method runs on the UI thread; the log worker, the catalog load and the set
// detection each run on a worker thread of their own and report through queued signals.
//
// What the overlay learns from the game's log: the draft events as the log worker reads them,
// and the card data those events call for (the catalog of the set named, or the set found from
// a pack's card ids).
#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/models.h"
#include "services/worker.h"

namespace pellwyn::data {
class Catalog;
}

namespace pellwyn::app {

class CatalogLoadWorker;
class LogWorker;
class SetDetectWorker;

// A live pick holds the draft "in progress" this long, bridging the gap to the next pack.
inline constexpr double LOG_DRAFT_HOLD_S = 12.0;

class LogFeed : public QObject {
  Q_OBJECT
 public:
  // The catalog is the overlay's and outlives the feed.
  LogFeed(data::Catalog& catalog, std::string scryfall_api);
  ~LogFeed() override;

  // Follows the log from its start; once per feed.
  void start(const std::filesystem::path& log, double poll_interval_s);
  bool started() const { return log_thread_ != nullptr; }
  // Only the catch-up read so far: no live event has come.
  bool backlog() const { return backlog_; }
  // The monotonic time until which a recent live pick keeps the draft in progress.
  double draft_hold_until() const { return hold_until_; }

  // Starts loading the set unless the catalog holds it or is loading it; while another load
  // runs the request is dropped (a later event asks again). True when a load started.
  bool load_catalog(const std::string& set_code, const std::string& format);
  // One look-up at a time; a request while one runs is dropped.
  void detect_set(const std::vector<int64_t>& arena_ids);
  // A catalog load or a set detection is running.
  bool busy() const;

  // Asks every worker to end (their requests are cancelled); join() then waits for them.
  void stop();
  void join();

 signals:
  void event(const pellwyn::DraftEvent& event);
  void status(const QString& text);
  // The set's cards and ratings are in; their art is still being hashed.
  void cards_ready();
  void catalog_ready(const QString& status);
  // Empty when the set could not be found.
  void set_detected(const QString& set_code);

 private:
  void on_event(const DraftEvent& event);

  data::Catalog& catalog_;
  std::string scryfall_api_;
  // Each thread after its worker object, so that it is stopped and joined before the object goes.
  std::unique_ptr<LogWorker> log_worker_;
  std::unique_ptr<Worker> log_thread_;
  std::unique_ptr<CatalogLoadWorker> cat_worker_;
  std::unique_ptr<Worker> cat_thread_;
  std::string cat_loading_;  // "SET:FORMAT" of the load in flight or done
  std::unique_ptr<SetDetectWorker> set_worker_;
  std::unique_ptr<Worker> set_thread_;
  bool backlog_ = true;
  double hold_until_ = 0;
};

}  // namespace pellwyn::app
