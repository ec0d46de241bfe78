/*
 * Runs up to three background jobs, the log reader, a catalog load and a set look-up, and passes
 * their results on as signals. Each job is a pair: an object that does the work and a thread
 * wrapper whose closures hold a raw pointer to it. The log reader is started once, while the other
 * two are replaced when a new request finds the old one finished. Ending goes in two steps, stop()
 * for all of them and then join().
 */
#include "app/log_feed.h"

#include "app/game_tracker.h"
#include "app/workers.h"
#include "data/catalog.h"

namespace pellwyn::app {

namespace {

// Joins a stopped worker and lets go of it and the object its body used. A body left running
// still uses that object, so it is kept.
template <typename Object>
void end_worker(std::unique_ptr<Worker>& thread, std::unique_ptr<Object>& object) {
  if (thread && !thread->join()) (void)object.release();
  thread.reset();
  object.reset();
}

}  // namespace

LogFeed::LogFeed(data::Catalog& catalog, std::string scryfall_api)
    : catalog_(catalog), scryfall_api_(std::move(scryfall_api)) {}

LogFeed::~LogFeed() {
  // Asking all three first lets them wind down together; join() then waits for them one by one.
  stop();
  join();
}

void LogFeed::start(const std::filesystem::path& log, double poll_interval_s) {
  if (log_thread_) return;
  log_worker_ = std::make_unique<LogWorker>(log, poll_interval_s);
  connect(log_worker_.get(), &LogWorker::event, this, &LogFeed::on_event);
  connect(log_worker_.get(), &LogWorker::status, this, &LogFeed::status);
  log_thread_ = std::make_unique<Worker>(QStringLiteral("log"));
  log_thread_->start([worker = log_worker_.get()] { worker->run(); },
                     [worker = log_worker_.get()] { worker->stop(); });
}

void LogFeed::on_event(const DraftEvent& event) {
  // Replayed events change neither field, so an old pick in the log cannot hold a draft open.
  if (event.live) {
    backlog_ = false;
    if (event.kind == "pick" || event.kind == "seen_pack")
      hold_until_ = monotonic_now() + LOG_DRAFT_HOLD_S;
  }
  // The parameter hides the signal of the same name, hence the explicit this.
  emit this->event(event);
}

bool LogFeed::load_catalog(const std::string& set_code, const std::string& format) {
  if (set_code.empty()) return false;
  const std::string key = set_code + ":" + format;
  // The key outlives a successful load, so repeating "ABC:Sealed" starts nothing; a failure clears
  // it and allows a retry.
  if (cat_loading_ == key) return false;
  if (catalog_.set_code() == set_code && catalog_.size() > 0) return false;
  // Checked before end_worker(), whose join would otherwise hold up the UI thread until the
  // running load ended.
  if (cat_thread_ && cat_thread_->running()) return false;
  end_worker(cat_thread_, cat_worker_);

  cat_loading_ = key;
  cat_worker_ = std::make_unique<CatalogLoadWorker>(catalog_, set_code, format);
  CatalogLoadWorker* worker = cat_worker_.get();
  connect(worker, &CatalogLoadWorker::cards_ready, this, &LogFeed::cards_ready);
  connect(worker, &CatalogLoadWorker::finished, this, &LogFeed::catalog_ready);
  connect(worker, &CatalogLoadWorker::failed, this, [this](const QString& message) {
    cat_loading_.clear();
    emit status(message);
  });
  cat_thread_ = std::make_unique<Worker>(QStringLiteral("catalog"));
  cat_thread_->start([worker, cancel = cat_thread_->cancel_flag()] { worker->run(cancel); },
                     [worker] { worker->stop(); });
  return true;
}

void LogFeed::detect_set(const std::vector<int64_t>& arena_ids) {
  if (arena_ids.empty()) return;
  if (set_thread_ && set_thread_->running()) return;
  end_worker(set_thread_, set_worker_);
  // Connected before the thread starts, so that a quick result is not missed.
  set_worker_ = std::make_unique<SetDetectWorker>(arena_ids, scryfall_api_);
  SetDetectWorker* worker = set_worker_.get();
  connect(worker, &SetDetectWorker::found, this, &LogFeed::set_detected);
  set_thread_ = std::make_unique<Worker>(QStringLiteral("set-detection"));
  set_thread_->start([worker, cancel = set_thread_->cancel_flag()] { worker->run(cancel); });
}

bool LogFeed::busy() const {
  return (cat_thread_ && cat_thread_->running()) || (set_thread_ && set_thread_->running());
}

void LogFeed::stop() {
  for (Worker* thread : {log_thread_.get(), cat_thread_.get(), set_thread_.get()})
    if (thread) thread->stop();
}

void LogFeed::join() {
  end_worker(log_thread_, log_worker_);
  end_worker(cat_thread_, cat_worker_);
  end_worker(set_thread_, set_worker_);
}

}  // namespace pellwyn::app
