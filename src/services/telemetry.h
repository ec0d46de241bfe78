#pragma once
// Usage telemetry: events queue in memory and go to the service in batches of 25, at most one
// upload in flight, every 15 seconds or as soon as 25 are queued. What is left at shut-down is
// uploaded once more and the rest kept in "telemetry_queue.json" for the next run. The next run
// removes that file only once the events it held have been sent (or the queue is written again),
// so a crash in between loses none of them.
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"

namespace pellwyn {

class TelemetryUpload;

// An event's time: now (monostate), a date-time, or an ISO 8601 text (the game's local
// "log_ts"). Values without a zone are the machine's local time.
using TelemetryTime = std::variant<std::monostate, QDateTime, std::string>;

// UTC, millisecond precision, "Z" suffix: 2026-01-02T03:04:05.678Z. A text that does not parse
// means now.
std::string telemetry_stamp(const TelemetryTime& time = {});

// Lives on the UI thread: record, flush, the put-back of a failed batch and shutdown all run
// there, and the constructing thread must run a Qt event loop (the timer and the upload's
// completion arrive through it). Each upload runs on its own thread with copies of the batch,
// token, base URL and session id.
class Telemetry : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t BATCH_SIZE = 25;
  static constexpr int FLUSH_SECONDS = 15;
  static constexpr std::size_t MAX_BUFFER = 2000;
  static constexpr std::size_t SHUTDOWN_BATCH = 200;

  struct Options {
    std::filesystem::path queue_path;  // empty: "telemetry_queue.json" in the data directory
    std::chrono::milliseconds flush_interval{FLUSH_SECONDS * 1000};
    double upload_timeout_s = 20;
    // Quitting waits for this upload; it must stay short whatever the service does.
    double shutdown_timeout_s = 1;
  };

  // Loads the queue file (kept until its events have gone), starts the flush timer. An empty
  // base URL means config::PRODUCTION_API.
  Telemetry(std::string base_url, std::string token = "", bool enabled = true,
            QObject* parent = nullptr);
  Telemetry(std::string base_url, std::string token, bool enabled, Options options,
            QObject* parent = nullptr);
  // Cancels an upload still in flight and waits for its thread.
  ~Telemetry() override;

  // A non-empty token ends a sign_out().
  void set_token(std::string token);
  // The account is gone: what it recorded still goes out under its token (one last upload of up
  // to SHUTDOWN_BATCH events, in the background, unless one is in flight), the rest is dropped,
  // and nothing is recorded or sent until a token is set again.
  void sign_out();
  // Queues {"type", "ts", "payload"}; a null payload becomes {}. Does nothing when disabled or
  // signed out.
  void record(std::string_view type, Json payload = Json::object(), const TelemetryTime& time = {});
  // Starts an upload of the oldest batch unless disabled, signed out, empty or one is in flight.
  void flush();
  // Cancels an upload in flight; final upload of up to 200 events (synchronous, bounded by
  // Options::shutdown_timeout_s), then the rest (up to 2000) to the
  // queue file, or the file removed when nothing of it is left. Stops the timer; call once.
  void shutdown();

  const std::string& session_id() const { return session_id_; }
  bool enabled() const { return enabled_; }
  bool upload_in_flight() const { return upload_ != nullptr; }
  // A copy of the queue, oldest first.
  std::vector<Json> queued() const { return {queue_.begin(), queue_.end()}; }
  std::size_t queue_size() const { return queue_.size(); }

 signals:
  // An upload thread has finished and its batch has been settled (sent, dropped or put back).
  void upload_settled();

 private:
  void load_queue();
  void put_back(std::vector<Json> batch);
  void start_upload(std::size_t n);
  void on_upload_finished();
  // `n` events from position `at` of the waiting ones (the batch in flight first, then the
  // queue) have gone for good: sent, refused or dropped.
  void gone(std::size_t at, std::size_t n);
  void remove_queue_file();

  std::string base_url_;
  std::string token_;
  bool enabled_;
  Options options_;
  std::string session_id_;
  std::deque<Json> queue_;
  // How many of the oldest events (the batch in flight first, then the queue) came from the
  // queue file and have not gone yet; the file stays while any remain. The file's events are
  // older than anything recorded since, and a failed batch goes back to the front, so they
  // always lead.
  std::size_t from_file_ = 0;
  std::unique_ptr<TelemetryUpload> upload_;
  bool signed_out_ = false;
  QTimer timer_;
};

}  // namespace pellwyn
