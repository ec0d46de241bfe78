#include "services/telemetry.h"

#include <QThread>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <system_error>

#include "core/clock.h"
#include "core/config.h"
#include "core/logging.h"
#include "net/fetch_bounded.h"
#include "net/http_client.h"
#include "services/worker.h"

namespace pellwyn {

namespace fs = std::filesystem;

namespace {

// The upload answer is never read; a runaway one is cut off.
constexpr std::size_t MAX_UPLOAD_ANSWER = 1u << 20;

// Uploads are tried every 15 seconds; an offline machine writes one line a minute, not four.
logging::RepeatGate& upload_gate() {
  static logging::RepeatGate gate;
  return gate;
}

// One POST of a batch: its status, or nullopt when no answer came (connection, time-out).
template <class It>
std::optional<long> post_batch(const std::string& base_url, const std::string& token,
                               const std::string& session_id, It first, It last, double timeout_s,
                               const net::CancelFlag& cancel = {}) {
  Json body = {
      {"sessionId", session_id}, {"appVersion", config::APP_VERSION}, {"events", Json::array()}};
  Json& events = body["events"];
  for (It it = first; it != last; ++it) events.push_back(*it);
  net::Request request;
  request.method = "POST";
  request.url = base_url + "/api/telemetry";
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.timeout_s = timeout_s;
  request.follow_redirects = false;
  request.cancel = cancel;
  try {
    net::HttpClient client(config::USER_AGENT);
    const long status = fetch_bounded(client, request, MAX_UPLOAD_ANSWER).status;
    if (status >= 400 && upload_gate().allow("status"))
      qCWarning(logging::services())
          << "The service answered a telemetry upload with HTTP" << status;
    return status;
  } catch (const std::exception& e) {
    if (upload_gate().allow("failed"))
      qCWarning(logging::services()) << "A telemetry upload failed:" << e.what();
    return std::nullopt;
  }
}

// Whether a batch goes back into the queue: 401, 408, 429, 5xx or no answer. Below 400 it was
// taken; any other 4xx means the service will never take it, so it is dropped.
bool worth_retrying(std::optional<long> status) {
  if (!status) return true;
  long s = *status;
  return s == 401 || s == 408 || s == 429 || s >= 500;
}

// record() stamps every event with the current time, so this path avoids Qt's formatter.
std::string format_utc(std::chrono::system_clock::time_point tp) { return utc_text(tp, 3, "Z"); }

std::string format_utc(const QDateTime& dt) {
  return dt.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// The game's log times ("2024-01-02T15:04:05", local, no zone, optional fraction) arrive with
// every log event; they skip Qt's general ISO parser, which costs several microseconds.
std::optional<std::string> local_log_time(std::string_view text) {
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  std::tm tm{};
  int ms = 0;
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':' ||
      !digits(0, 4, tm.tm_year) || !digits(5, 2, tm.tm_mon) || !digits(8, 2, tm.tm_mday) ||
      !digits(11, 2, tm.tm_hour) || !digits(14, 2, tm.tm_min) || !digits(17, 2, tm.tm_sec))
    return std::nullopt;
  if (text.size() > 19) {
    // Only a fraction may follow; zones and anything else go the general way.
    if (text[19] != '.' || text.size() == 20) return std::nullopt;
    int scale = 100;
    for (std::size_t i = 20; i < text.size(); ++i, scale /= 10) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      if (scale > 0) ms += (text[i] - '0') * scale;
    }
  }
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 59)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;  // the machine's rules for that date decide
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return format_utc(std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(ms));
}

}  // namespace

std::string telemetry_stamp(const TelemetryTime& time) {
  if (const auto* dt = std::get_if<QDateTime>(&time); dt && dt->isValid()) return format_utc(*dt);
  if (const auto* text = std::get_if<std::string>(&time); text && !text->empty()) {
    if (auto fast = local_log_time(*text)) return *fast;
    QString iso = QString::fromStdString(*text);
    // A space between date and time is ISO 8601 too, and a common way to write a stamp.
    if (iso.size() > 10 && iso[10] == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (parsed.isValid()) return format_utc(parsed);
  }
  return format_utc(std::chrono::system_clock::now());
}

// One batch upload on a worker of its own. Holds its own copies of everything it sends.
class TelemetryUpload {
 public:
  TelemetryUpload(std::string base_url, std::string token, std::string session_id,
                  std::vector<Json> batch, double timeout_s)
      : batch(std::move(batch)),
        base_url_(std::move(base_url)),
        token_(std::move(token)),
        session_id_(std::move(session_id)),
        timeout_s_(timeout_s) {}

  // `on_finished` runs on `context`'s thread once the upload's thread has ended.
  void start(QObject* context, std::function<void()> on_finished) {
    worker_.start(
        [this] {
          failed = worth_retrying(post_batch(base_url_, token_, session_id_, batch.begin(),
                                             batch.end(), timeout_s_, worker_.cancel_flag()));
        },
        {}, context, std::move(on_finished));
  }
  void stop() { worker_.stop(); }
  const std::string& token() const { return token_; }

  const std::vector<Json> batch;
  std::atomic<bool> failed{false};

 private:
  const std::string base_url_, token_, session_id_;
  const double timeout_s_;
  Worker worker_{QStringLiteral("telemetry")};
};

Telemetry::Telemetry(std::string base_url, std::string token, bool enabled, QObject* parent)
    : Telemetry(std::move(base_url), std::move(token), enabled, Options{}, parent) {}

Telemetry::Telemetry(std::string base_url, std::string token, bool enabled, Options options,
                     QObject* parent)
    : QObject(parent),
      base_url_(config::service_base(std::move(base_url))),
      token_(std::move(token)),
      enabled_(enabled),
      options_(std::move(options)),
      session_id_(QUuid::createUuid().toString(QUuid::Id128).toStdString()) {
  if (options_.queue_path.empty()) options_.queue_path = config::appdata() / "telemetry_queue.json";
  load_queue();
  timer_.setInterval(options_.flush_interval);
  connect(&timer_, &QTimer::timeout, this, &Telemetry::flush);
  timer_.start();
}

// The upload's worker is stopped and joined with it.
Telemetry::~Telemetry() = default;

void Telemetry::load_queue() {
  std::error_code ec;
  if (!fs::exists(options_.queue_path, ec)) return;
  Json stored = config::load_json(options_.queue_path, Json());
  if (!stored.is_array()) {  // unreadable: keep the file for a later look
    qCWarning(logging::services())
        << "The telemetry queue file could not be read; it is left as it is";
    return;
  }
  for (auto& event : stored) {
    if (queue_.size() >= MAX_BUFFER) break;
    if (event.is_object()) queue_.push_back(std::move(event));
  }
  // The file goes once its events have: until then a crash must not lose them.
  from_file_ = queue_.size();
  if (from_file_ == 0) remove_queue_file();
}

void Telemetry::gone(std::size_t at, std::size_t n) {
  if (from_file_ <= at) return;
  from_file_ -= std::min(n, from_file_ - at);
  if (from_file_ == 0) remove_queue_file();
}

void Telemetry::remove_queue_file() {
  std::error_code ec;
  fs::remove(options_.queue_path, ec);
  if (ec)
    qCWarning(logging::services())
        << "Could not delete the telemetry queue file:" << QString::fromStdString(ec.message());
}

void Telemetry::set_token(std::string token) {
  token_ = std::move(token);
  if (!token_.empty()) signed_out_ = false;
}

void Telemetry::sign_out() {
  if (!upload_ && enabled_ && !token_.empty() && !queue_.empty())
    start_upload(std::min(SHUTDOWN_BATCH, queue_.size()));
  if (!queue_.empty()) {
    qCInfo(logging::services()) << "signed out:" << queue_.size()
                                << "telemetry events of the account are dropped";
    gone(upload_ ? upload_->batch.size() : 0, queue_.size());
    queue_.clear();
  }
  token_.clear();
  signed_out_ = true;
}

void Telemetry::record(std::string_view type, Json payload, const TelemetryTime& time) {
  if (!enabled_ || signed_out_) return;
  if (payload.is_null()) payload = Json::object();
  Json event = Json::object();
  event["type"] = type;
  event["ts"] = telemetry_stamp(time);
  event["payload"] = std::move(payload);
  queue_.push_back(std::move(event));
  while (queue_.size() > MAX_BUFFER) {
    queue_.pop_front();
    gone(upload_ ? upload_->batch.size() : 0, 1);
  }
  if (queue_.size() >= BATCH_SIZE) flush();
}

void Telemetry::flush() {
  if (!enabled_ || token_.empty() || queue_.empty() || upload_) return;
  start_upload(std::min(BATCH_SIZE, queue_.size()));
}

void Telemetry::start_upload(std::size_t n) {
  std::vector<Json> batch(std::make_move_iterator(queue_.begin()),
                          std::make_move_iterator(queue_.begin() + n));
  queue_.erase(queue_.begin(), queue_.begin() + n);
  upload_ = std::make_unique<TelemetryUpload>(base_url_, token_, session_id_, std::move(batch),
                                              options_.upload_timeout_s);
  // The batch is settled here on the UI thread once the upload's thread has ended.
  upload_->start(this, [this] { on_upload_finished(); });
}

void Telemetry::on_upload_finished() {
  if (!upload_) return;
  std::unique_ptr<TelemetryUpload> upload = std::move(upload_);
  // A batch of an account signed out since is never sent under another one.
  if (upload->failed && upload->token() == token_)
    put_back(upload->batch);
  else
    gone(0, upload->batch.size());
  upload.reset();  // joins a thread that has finished already
  emit upload_settled();
}

void Telemetry::put_back(std::vector<Json> batch) {
  queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()),
                std::make_move_iterator(batch.end()));
  // A full queue loses its newest events, so that the oldest go out first.
  while (queue_.size() > MAX_BUFFER) queue_.pop_back();
}

void Telemetry::shutdown() {
  timer_.stop();
  // A batch in flight is not waited for: its worker is cancelled and joined with this object.
  if (upload_) upload_->stop();
  if (enabled_ && !token_.empty() && !queue_.empty()) {
    auto last = queue_.begin() + std::min(SHUTDOWN_BATCH, queue_.size());
    // Whatever the answer, an answered batch is done with; only silence keeps it.
    if (post_batch(base_url_, token_, session_id_, queue_.begin(), last,
                   options_.shutdown_timeout_s)) {
      const auto sent = static_cast<std::size_t>(last - queue_.begin());
      queue_.erase(queue_.begin(), last);
      gone(upload_ ? upload_->batch.size() : 0, sent);
    }
  }
  if (queue_.empty()) return;
  try {
    Json stored = Json::array();
    for (std::size_t i = 0; i < queue_.size() && i < MAX_BUFFER; ++i) stored.push_back(queue_[i]);
    config::save_json(options_.queue_path, stored);
    from_file_ = 0;  // the file holds this queue now
  } catch (const std::exception& e) {
    // The queue is best effort; a full disk loses it.
    qCWarning(logging::services())
        << "Could not keep" << queue_.size() << "telemetry events for the next run:" << e.what();
  }
}

}  // namespace pellwyn
