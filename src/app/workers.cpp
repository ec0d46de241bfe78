/*
 * Holds the bodies of the background jobs: following the game log, loading cards, detecting the
 * set, calling the service and updating the program. Each job does its blocking work on a worker
 * thread and reports through signals or callbacks, with exceptions turned into a log line, a
 * signal or a failure callback. Analysis and deck requests share one wrapper that tries the
 * service first and the local engine second. Cancellation travels as a shared flag or a stop
 * callback, which the long calls are given.
 */
#include "app/workers.h"

#include <QMetaType>
#include <exception>
#include <optional>

#include "app/local_advice.h"
#include "arena/log_backlog.h"
#include "arena/log_parser.h"
#include "arena/log_tail.h"
#include "core/logging.h"
#include "core/native.h"
#include "data/catalog.h"
#include "data/download.h"
#include "data/scryfall.h"
#include "net/http_client.h"
#include "services/updater.h"

namespace pellwyn::app {

// Must run before these types travel through queued signals; the names are spelled with their
// namespace to match the signal signatures.
void register_metatypes() {
  qRegisterMetaType<pellwyn::DraftEvent>("pellwyn::DraftEvent");
  qRegisterMetaType<pellwyn::Json>("pellwyn::Json");
}

// ---- LogWorker ------------------------------------------------------------------------------

LogWorker::LogWorker(std::filesystem::path path, double poll_interval_s)
    : path_(std::move(path)), poll_interval_s_(poll_interval_s) {}

void LogWorker::run() {
  if (path_.empty()) {
    // No log to follow: nothing is read and nothing is reported.
    emit finished();
    return;
  }
  try {
    arena::LogParser parser;
    arena::LogTail tail(path_, poll_interval_s_);
    emit status(QStringLiteral("Connected to Arena"));
    bool first = true;
    auto stop = [this] { return stop_.load(); };
    // next() blocks for more text and gives none when following ends, which closes the loop. The
    // parser lives outside it, so an entry split between two chunks meets the same parser.
    while (auto chunk = tail.next(stop)) {
      // A chunk that arrives together with a stop is dropped unparsed.
      if (stop_) break;
      std::vector<DraftEvent> events = parser.feed(*chunk);
      // The first chunk is what the log already held at the start, so its events go through
      // mark_backlog(). Those of later chunks happened while following and are all marked live.
      if (first)
        arena::mark_backlog(events);
      else
        for (auto& e : events) e.live = true;
      for (const auto& e : events) emit event(e);
      first = false;
    }
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "log reading stopped:" << e.what();
    emit status(QStringLiteral("Log error: %1").arg(QString::fromStdString(e.what())));
  }
  emit finished();
}

// ---- CatalogLoadWorker, SetDetectWorker -----------------------------------------------------

void CatalogLoadWorker::run(const CancelFlag& cancel) {
  // The scope object holds the cancel flag until run() returns, so it has to be created before the
  // catalog calls.
  const data::CancelScope scope(cancel);
  try {
    catalog_.ensure(set_code_, format_);
    // Sent before the art work, so the owner can use the cards while hashing goes on. A throw from
    // load_art_hashes() can therefore still bring failed() after cards_ready().
    emit cards_ready();
    catalog_.load_art_hashes();
    try {
      catalog_.download_art_hashes(std::nullopt, [this] { return stop_.load(); });
    } catch (const std::exception& e) {
      // Identification works with what is hashed; the rest is hashed on the next load.
      qCWarning(logging::app()) << "art hashing for" << set_code_.c_str() << "failed:" << e.what();
    }
    emit finished(QString::fromStdString(catalog_.status()));
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "loading" << set_code_.c_str() << format_.c_str()
                              << "failed:" << e.what();
    emit failed(QString::fromStdString(e.what()));
  }
}

void SetDetectWorker::run(const CancelFlag& cancel) {
  const data::CancelScope scope(cancel);
  std::string code;
  try {
    code = data::Scryfall(scryfall_api_).set_for_arena_ids(arena_ids_);
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "set detection failed:" << e.what();
  }
  // Sent after a failure too, with an empty code, so the owner is not left waiting for an answer.
  emit found(QString::fromStdString(code));
}

// ---- one-call threads -----------------------------------------------------------------------

namespace {

// No answer came: the way to the service failed, not the service.
bool out_of_reach(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const net::CancelledError&) {
    return false;
  } catch (const net::TooLargeError&) {
    return false;
  } catch (const net::HttpError& e) {
    return e.status() == 0;
  } catch (...) {
    return false;
  }
}

// The service's call, and the local engine's answer in its place when the service is out of
// reach. The service's own failure is what the caller sees when the local engine has no answer
// either. The worker hands over {"answer", "offline"}; `deliver` unpacks it for the owner.
template <typename Request>
ServiceCall::Call with_fallback(std::shared_ptr<BillingClient> client, Request payload,
                                std::shared_ptr<const LocalAdvice> local,
                                Json (BillingClient::*remote)(const Request&,
                                                              const net::CancelFlag&),
                                std::optional<Json> (LocalAdvice::*fallback)(const Request&)
                                    const) {
  // The closure owns the request and shares the client and local engine, so it can run after the
  // constructor's arguments are gone.
  return [client = std::move(client), payload = std::move(payload), local = std::move(local),
          remote, fallback](const CancelFlag& cancel) -> Json {
    try {
      return Json{{"answer", ((*client).*remote)(payload, cancel)}, {"offline", false}};
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      // The local engine steps in only if it exists, the call was not cancelled, the client holds
      // a token and no response came. A status 0 with a token goes on to the fallback; a 500 is
      // rethrown unchanged.
      if (!local || cancel->load() || client->token().empty() || !out_of_reach(failure)) throw;
      std::optional<Json> answer;
      try {
        answer = ((*local).*fallback)(payload);
      } catch (const std::exception& e) {
        qCWarning(logging::app()) << "local advice failed:" << e.what();
      }
      // An empty local answer and a local exception both end here, and the caller gets the
      // service's error.
      if (!answer) std::rethrow_exception(failure);
      qCInfo(logging::app()) << "the service is out of reach; answered on this machine";
      return Json{{"answer", std::move(*answer)}, {"offline", true}};
    }
  };
}

// Unpacks the pair made by with_fallback(), so the two keys must match the ones written there.
ServiceCall::Done deliver(Answered on_done) {
  return [on_done = std::move(on_done)](const Json& handed) {
    if (on_done) on_done(handed.at("answer"), handed.at("offline").get<bool>());
  };
}

}  // namespace

// The two member pointers fix the request type of the template; the deck thread below differs only
// in those and its name.
AnalyzeThread::AnalyzeThread(QObject* owner, std::shared_ptr<BillingClient> client,
                             AnalyzeRequest payload, std::shared_ptr<const LocalAdvice> local,
                             Answered on_done, Failed on_failed)
    : ServiceCall(owner, QStringLiteral("analysis"),
                  with_fallback(std::move(client), std::move(payload), std::move(local),
                                &BillingClient::analyze, &LocalAdvice::analyze),
                  deliver(std::move(on_done)), std::move(on_failed)) {}

DeckBuildThread::DeckBuildThread(QObject* owner, std::shared_ptr<BillingClient> client,
                                 DeckRequest payload, std::shared_ptr<const LocalAdvice> local,
                                 Answered on_done, Failed on_failed)
    : ServiceCall(owner, QStringLiteral("deck"),
                  with_fallback(std::move(client), std::move(payload), std::move(local),
                                &BillingClient::build_deck, &LocalAdvice::build_deck),
                  deliver(std::move(on_done)), std::move(on_failed)) {}

SessionCheck::SessionCheck(QObject* owner, std::shared_ptr<BillingClient> client, Done on_ok,
                           std::function<void(bool rejected)> on_failed, int join_seconds)
    : ServiceCall(
          owner, QStringLiteral("account"),
          [client = std::move(client)](const CancelFlag& cancel) { return client->me(cancel); },
          std::move(on_ok),
          [on_failed = std::move(on_failed)](const CallFailure& failure) {
            // 401 and 403 are the service saying no to the token; anything else is the way there.
            if (on_failed) on_failed(failure.status == 401 || failure.status == 403);
          },
          join_seconds) {}

UpdateCheckThread::UpdateCheckThread(std::string api_base)
    : api_base_(std::move(api_base)),
      worker_(QStringLiteral("update-check"), DESKTOP_JOIN_SECONDS) {}

void UpdateCheckThread::start() {
  worker_.start([this] {
    try {
      // No record means there is nothing to offer. Failures are only logged, and finished()
      // follows in both cases, so available() is the sole sign of an update.
      if (auto record = check_for_update(api_base_, 10, std::nullopt, worker_.cancel_flag()))
        emit available(*record);
    } catch (const std::exception& e) {
      qCInfo(logging::app()) << "update check:" << e.what();
    }
    emit finished();
  });
}

UpdateDownloadThread::UpdateDownloadThread(std::string url, std::filesystem::path directory)
    : url_(std::move(url)),
      directory_(std::move(directory)),
      worker_(QStringLiteral("update-download"), DESKTOP_JOIN_SECONDS) {}

void UpdateDownloadThread::start() {
  // The body uses this object's members and signals, so the object must stay alive until its
  // worker has ended.
  worker_.start([this] {
    const CancelFlag stop = worker_.cancel_flag();
    try {
      DownloadOptions options;
      options.directory = directory_;
      // The same flag is handed over twice, here and as the stop callback below, which keeps its
      // own copy.
      options.cancel = stop;
      const auto path = download_installer(
          url_,
          [this](std::uint64_t got, std::uint64_t total) {
            emit progress(static_cast<qint64>(got), static_cast<qint64>(total));
          },
          [stop] { return stop->load(); }, options);
      emit done(QString::fromStdString(native::path_text(path)));
    } catch (const UpdateCancelled&) {
      emit cancelled();
    } catch (const std::exception& e) {
      // A cancel can surface as an ordinary error, such as a broken transfer. The flag tells the
      // two apart, so the user's own cancel is not shown as a failure.
      if (stop->load()) {
        emit cancelled();
        return;
      }
      qCWarning(logging::app()) << "update download failed:" << e.what();
      emit failed(QString::fromStdString(e.what()));
    }
  });
}

}  // namespace pellwyn::app
