/*
 * Talks to the billing service over HTTP and keeps the sign-in between runs. Requests are built
 * from a base URL and a mutex-guarded token, sent through a size-bounded fetch, and come back as a
 * JSON object or an exception. Signing in sets only the client's in-memory token; storing it is a
 * separate step through the save and load functions below. Those split a record in two: the token
 * goes to a credential store, the remaining fields to a JSON file. Keychain access is funnelled
 * through one worker thread, and a second store takes over when the keychain cannot be written.
 */
#include "billing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <system_error>

#include "config.h"

namespace pellwyn {

namespace fs = std::filesystem;

namespace {

// Card names come from outside; a stray invalid byte must not stop the request.
std::string dump_body(const Json& body) {
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An empty body counts as an empty object, so an answer without content is not an error. Parsing
// runs with exceptions off: malformed text yields a discarded value, turned into nullopt here.
std::optional<Json> try_parse(const std::string& text) {
  if (text.empty()) return Json::object();
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// A successful answer: any JSON goes, but callers read fields of an object, so anything else
// reads as an object without fields.
Json success_body(const net::Response& response) {
  std::optional<Json> parsed = try_parse(response.body);
  if (!parsed) throw std::runtime_error("The service's answer is not valid JSON");
  return parsed->is_object() ? std::move(*parsed) : Json::object();
}

// A missing key, a value of another type and a body that is not an object all give the empty
// string, so callers need a single test.
std::string text_field(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A refused request: the service's "message", else its "error", else "HTTP {status}". A body
// that is not JSON (a proxy's error page) falls back to the status.
[[noreturn]] void throw_refusal(const net::Response& response) {
  // For example, status 402 with {"error":"no credit"} throws "no credit", while status 502 with
  // an HTML page throws "HTTP 502". An empty body parses as an object without fields and ends at
  // the status too.
  std::optional<Json> body = try_parse(response.body);
  std::string message = body ? text_field(*body, "message") : std::string();
  if (message.empty() && body) message = text_field(*body, "error");
  if (message.empty()) message = "HTTP " + std::to_string(response.status);
  throw ServiceError(response.status, message);
}

}  // namespace

net::Response fetch_bounded(net::HttpClient& client, const net::Request& request,
                            std::size_t max_bytes) {
  net::Response response = client.send(request);
  // Checked on the finished body, before callers look at the status: an oversized error page is
  // reported as too large, not as a refusal. A body of exactly max_bytes passes.
  if (response.body.size() > max_bytes) throw std::runtime_error("The service's answer is too large");
  return response;
}

// ---- BillingClient ---------------------------------------------------------------------------

BillingClient::BillingClient(std::string base_url, std::string token, Timeouts timeouts)
    : base_url_(config::service_base(std::move(base_url))), timeouts_(timeouts), token_(std::move(token)) {}

// Returns a copy made under the lock, so a request can use it without holding the mutex while
// another thread signs in.
std::string BillingClient::token() const {
  std::lock_guard lock(token_mutex_);
  return token_;
}

void BillingClient::set_token(std::string token) {
  std::lock_guard lock(token_mutex_);
  token_ = std::move(token);
}

Json BillingClient::post(std::string_view path, const Json& body, double timeout_s,
                         bool with_token) {
  net::Request request;
  request.method = "POST";
  request.url = base_url_ + std::string(path);
  request.headers = {{"Content-Type", "application/json"}};
  if (with_token) {
    // Without a token the header is left out altogether, not sent empty.
    std::string token = this->token();
    if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  }
  request.body = dump_body(body);
  request.timeout_s = timeout_s;
  // A redirect is not followed, so the body and the bearer token go only to the configured base
  // URL.
  request.follow_redirects = false;
  // A client for each call: concurrent requests share no connection state through this object.
  net::HttpClient client{std::string(CLIENT_USER_AGENT)};
  net::Response response = fetch_bounded(client, request);
  if (response.status >= 400) throw_refusal(response);
  return success_body(response);
}

Json BillingClient::login(const std::string& email, const std::string& password) {
  return sign_in("/api/auth/login", email, password);
}

Json BillingClient::register_account(const std::string& email, const std::string& password) {
  return sign_in("/api/auth/register", email, password);
}

Json BillingClient::sign_in(const char* path, const std::string& email,
                            const std::string& password) {
  // Sent without the current token, since the email and password identify the user here. The token
  // changes only if the answer carries a non-empty one; a refusal throws earlier and leaves the
  // old token in place.
  Json answer =
      post(path, Json{{"email", email}, {"password", password}}, timeouts_.sign_in_s, false);
  if (std::string token = text_field(answer, "token"); !token.empty()) set_token(token);
  return answer;
}

Json BillingClient::me() {
  net::Request request;
  request.url = base_url_ + "/api/me";
  if (std::string token = this->token(); !token.empty())
    request.headers.emplace_back("Authorization", "Bearer " + token);
  request.timeout_s = timeouts_.me_s;
  request.follow_redirects = false;
  net::HttpClient client{std::string(CLIENT_USER_AGENT)};
  net::Response response = fetch_bounded(client, request);
  // Unlike post(), a refusal here becomes net::status_error, built from the status alone; the
  // message in the body is not read.
  if (response.status >= 400) throw net::status_error(response.status);
  return success_body(response);
}

Json BillingClient::analyze(const AnalyzeRequest& r) {
  Json seen = Json::array();
  if (r.seen.is_array()) {
    // Keeps the newest 24 entries, taking the end of the array as newest: with 30 seen, skip is 6
    // and entries 6 to 29 are sent. With 24 or fewer, all go. A value that is not an array is sent
    // as an empty one.
    std::size_t skip = r.seen.size() > 24 ? r.seen.size() - 24 : 0;
    for (std::size_t i = skip; i < r.seen.size(); ++i) seen.push_back(r.seen[i]);
  }
  Json body = {{"draftId", r.draft_id},
               {"packNumber", r.pack_number},
               {"pickNumber", r.pick_number},
               {"format", r.event_format.empty() ? "PremierDraft" : r.event_format},
               {"setCode", r.set_code},
               {"pack", r.pack},
               {"pool", r.pool},
               {"seen", std::move(seen)},
               {"picks", std::max(1, r.picks)}};
  return post("/api/draft/analyze", body, timeouts_.analyze_s, true);
}

Json BillingClient::build_deck(const DeckRequest& r) {
  // An empty event format is sent as "Sealed" here, whereas analyze() falls back to
  // "PremierDraft".
  Json body = {{"pool", r.pool},
               {"format", r.event_format.empty() ? "Sealed" : r.event_format},
               {"setCode", r.set_code},
               {"eventId", r.event_id}};
  return post("/api/draft/deck", body, timeouts_.build_deck_s, true);
}

// ---- credential stores -----------------------------------------------------------------------

namespace {

// The one thread every QtKeychain job of the process runs on (see the header), alive from the
// first keychain call until the QCoreApplication goes away.
class KeychainThread {
 public:
  // Runs `fn` on the keychain thread and waits for it. False when there is no keychain thread
  // (no QCoreApplication, or it is already gone).
  static bool run(const std::function<void()>& fn) {
    // The mutex is not recursive and the call below blocks until the job ends, so `fn` must never
    // call run() itself: it would deadlock.
    std::lock_guard lock(mutex());
    State& s = state();
    if (!s.thread) {
      // Once torn down, the thread is not started again, so a late call during shutdown fails
      // instead of creating a thread nobody would stop.
      if (s.torn_down || !QCoreApplication::instance()) return false;
      s.thread = new QThread;
      s.thread->setObjectName("keychain");
      s.context = new QObject;
      // The context object lives on the new thread, which is what makes invokeMethod run `fn`
      // there.
      s.context->moveToThread(s.thread);
      s.thread->start();
      // Qt runs post routines while the QCoreApplication is being destroyed. Registered once,
      // because the thread is created at most once.
      qAddPostRoutine(&KeychainThread::tear_down);
    }
    // Held while the job runs: calls from several threads take turns, and tear_down waits
    // for the one in progress.
    return QMetaObject::invokeMethod(s.context, fn, Qt::BlockingQueuedConnection);
  }

 private:
  // Guarded by mutex(). `thread` and `context` are set together and cleared together.
  struct State {
    QThread* thread = nullptr;
    QObject* context = nullptr;
    bool torn_down = false;
  };
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static State& state() {
    static State s;
    return s;
  }
  static void tear_down() {
    std::lock_guard lock(mutex());
    State& s = state();
    s.torn_down = true;
    if (!s.thread) return;
    // The order matters: the event loop is ended and the thread joined first, so nothing can still
    // be running on `context` when it is deleted from this thread.
    s.thread->quit();
    s.thread->wait();
    delete s.context;
    delete s.thread;
    s.context = nullptr;
    s.thread = nullptr;
  }
};

// EntryNotFound is kept apart from the other errors because it means a working store that simply
// holds no such entry.
CredentialStore::Status status_of(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoError:
      return CredentialStore::Status::Ok;
    case QKeychain::EntryNotFound:
      return CredentialStore::Status::NotFound;
    default:
      // No backend, access refused, the Secret Service missing (reported as OtherError): the
      // store cannot be used.
      return CredentialStore::Status::Unavailable;
  }
}

// Runs on the keychain thread: start the job and spin a local loop until it reports.
void run_job(QKeychain::Job& job) {
  // The job lives on the caller's stack and its error and data are read after it finishes, so it
  // must not delete itself.
  job.setAutoDelete(false);
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  job.start();
  // If the job reports from within start(), quit() has come before exec() and has no effect;
  // entering the loop then would wait forever. The flag prevents that.
  if (!finished) loop.exec();
}

}  // namespace

CredentialStore::Result KeychainCredentialStore::read(const std::string& key) {
  Result result;
  // Capturing locals by reference works because run() returns only after the lambda has finished,
  // or without having started it.
  KeychainThread::run([&] {
    QKeychain::ReadPasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    run_job(job);
    result.status = status_of(job.error());
    if (result.status == Status::Ok) result.value = job.textData().toStdString();
  });
  return result;
}

CredentialStore::Status KeychainCredentialStore::write(const std::string& key,
                                                       const std::string& secret) {
  // Stays in force when run() returns false, so a missing keychain thread looks like an unusable
  // store.
  Status status = Status::Unavailable;
  KeychainThread::run([&] {
    QKeychain::WritePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromStdString(secret));
    run_job(job);
    status = status_of(job.error());
  });
  return status;
}

CredentialStore::Status KeychainCredentialStore::remove(const std::string& key) {
  // As in write(), the preset answer holds if the job never ran. Deleting an absent entry gives
  // NotFound.
  Status status = Status::Unavailable;
  KeychainThread::run([&] {
    QKeychain::DeletePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    run_job(job);
    status = status_of(job.error());
  });
  return status;
}

CredentialStore::Result MemoryCredentialStore::read(const std::string& key) {
  std::lock_guard lock(mutex_);
  // An unavailable store answers before the lookup, so it does not reveal whether the key exists.
  if (!available_) return {Status::Unavailable, {}};
  auto it = secrets_.find(key);
  if (it == secrets_.end()) return {Status::NotFound, {}};
  return {Status::Ok, it->second};
}

CredentialStore::Status MemoryCredentialStore::write(const std::string& key,
                                                     const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (!available_) return Status::Unavailable;
  secrets_[key] = secret;
  return Status::Ok;
}

CredentialStore::Status MemoryCredentialStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!available_) return Status::Unavailable;
  return secrets_.erase(key) ? Status::Ok : Status::NotFound;
}

CredentialStore::Result RunFallbackCredentialStore::read(const std::string& key) {
  Result primary = primary_.read(key);
  if (primary.status == Status::Ok) return primary;
  Result run_only = run_only_.read(key);
  // When neither store has the secret, the primary's status is returned, so callers can still tell
  // NotFound from Unavailable.
  return run_only.status == Status::Ok ? run_only : primary;
}

CredentialStore::Status RunFallbackCredentialStore::write(const std::string& key,
                                                          const std::string& secret) {
  if (primary_.write(key, secret) == Status::Ok) {
    // Drops any copy from an earlier fallback write; otherwise read() could return that outdated
    // secret if the primary failed later.
    run_only_.remove(key);
    return Status::Ok;
  }
  return run_only_.write(key, secret);
}

CredentialStore::Status RunFallbackCredentialStore::remove(const std::string& key) {
  // Both stores are asked before the results are combined, so a copy cannot survive in the second
  // one. If the primary is Unavailable but the other removed its entry, the answer is Ok; if
  // neither removed anything, it is the primary's status.
  Status primary = primary_.remove(key);
  Status run_only = run_only_.remove(key);
  return primary == Status::Ok || run_only == Status::Ok ? Status::Ok : primary;
}

CredentialStore& default_credential_store() {
  // Declared first because `store` is built on it; statics are destroyed in reverse order, so it
  // also outlives `store`. Sharing one instance lets a secret written to the fallback be found by
  // later calls.
  static KeychainCredentialStore keychain;
  static RunFallbackCredentialStore store(keychain);
  return store;
}

// ---- the stored sign-in ----------------------------------------------------------------------

namespace {

// Loading, saving and clearing must use the same key; with a changed one, tokens already stored
// would no longer be found.
constexpr const char* TOKEN_KEY = "auth_token";

}  // namespace

fs::path auth_path() { return config::appdata() / "auth.json"; }

// Returns the file's fields plus the token, or an empty object when there is no token or anything
// throws, so callers see every failure as signed out.
Json load_auth(CredentialStore& store, const fs::path& file) {
  try {
    Json record = config::load_json(file, Json::object());
    if (!record.is_object()) record = Json::object();
    std::string token;
    if (auto it = record.find("token"); it != record.end()) {
      // An older release kept the token in the file: move it into the store, out of the file.
      if (it->is_string()) token = it->get<std::string>();
      if (!token.empty()) store.write(TOKEN_KEY, token);
      // Erased whatever its type: an empty or non-string token leaves the record too, and the
      // store is then asked below.
      record.erase(it);
      try {
        config::save_json(file, record);
      } catch (const std::exception&) {
        // A read-only file keeps its old content; the sign-in still works from the store.
      }
    }
    if (token.empty()) {
      CredentialStore::Result stored = store.read(TOKEN_KEY);
      if (stored.status == CredentialStore::Status::Ok) token = stored.value;
    }
    if (token.empty()) return Json::object();
    // "email" is present even when the file has none, as null. The loop below adds the remaining
    // fields without overwriting these two.
    Json out = {{"token", token}, {"email", record.value("email", Json())}};
    for (auto& [key, value] : record.items())
      if (!out.contains(key)) out[key] = value;
    return out;
  } catch (const std::exception&) {
    return Json::object();
  }
}

// A record without a usable token, including one that is not an object, removes the stored token.
// The file receives the rest, never the token. Exceptions from writing the file reach the caller,
// unlike in load_auth().
void save_auth(CredentialStore& store, const fs::path& file, const Json& record) {
  Json rest = record.is_object() ? record : Json::object();
  std::string token = text_field(rest, "token");
  rest.erase("token");
  if (token.empty())
    store.remove(TOKEN_KEY);
  else
    store.write(TOKEN_KEY, token);
  config::save_json(file, rest);
}

void clear_auth(CredentialStore& store, const fs::path& file) {
  store.remove(TOKEN_KEY);
  std::error_code ec;
  // The error_code overload does not throw on a filesystem error, and an absent file is no error,
  // so clearing twice is harmless.
  fs::remove(file, ec);
}

Json load_auth() { return load_auth(default_credential_store(), auth_path()); }
void save_auth(const Json& record) { save_auth(default_credential_store(), auth_path(), record); }
void clear_auth() { clear_auth(default_credential_store(), auth_path()); }

}  // namespace pellwyn
