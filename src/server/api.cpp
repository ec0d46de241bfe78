// The JSON API: sign-in, the account, advice, telemetry and the version check.
#include <optional>

#include "advice/analysis.h"
#include "advice/deck.h"
#include "advice/request.h"
#include "core/json.h"
#include "server/credentials.h"
#include "server/releases.h"
#include "server/service.h"

namespace pellwyn::server {

namespace {

// The deepest a request of ours nests is four levels (the seen packs' name lists); anything much
// deeper is refused before it is built.
constexpr int MAX_REQUEST_DEPTH = 16;
// Counted in bytes, not characters: a sessionId, appVersion or event type of 256 bytes passes and
// one of 257 is refused.
constexpr std::size_t MAX_TEXT_FIELD = 256;

constexpr const char* SIGN_IN_AGAIN = "Your sign-in has expired. Sign in again.";
constexpr const char* TOO_MANY = "Too many sign-in attempts. Wait a few minutes and try again.";

// Malformed text and valid JSON of another kind, such as an array or a bare number, both come back
// empty, so the single bad_json() answer covers them. Callers may rely on a returned document
// being an object.
std::optional<Json> json_body(const Request& req) {
  auto doc = parse_json(req.body, MAX_REQUEST_DEPTH);
  if (!doc || !doc->is_object()) return std::nullopt;
  return doc;
}

Response bad_json() { return error_response(400, "The request body is not a JSON object."); }

// A missing key and a value that is not text both give "", which lets sign_in reject absent, blank
// and mistyped fields with one empty() test.
std::string text_field(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "2026-01-02T03:04:05.678Z": UTC, milliseconds, and a "Z".
bool is_utc_stamp(const std::string& ts) {
  static const char* shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  // The length test has to come first: it keeps shape[i] inside the 24-character pattern and means
  // a longer or shorter stamp never reaches the loop.
  if (ts.size() != 24) return false;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    const char want = shape[i];
    if (want == 'd' ? (ts[i] < '0' || ts[i] > '9') : ts[i] != want) return false;
  }
  return true;
}

// A set being loaded is a moment's wait for the client, not an error in what it asked.
Response no_set(const SetRegistry::Lookup& found) {
  // Meant for a look-up whose set is empty. Without a load under way, waiting would not help, so
  // the answer is a plain 404; only the loading case invites a retry.
  if (!found.loading) return error_response(404, "Pellwyn has no card data for this set yet.");
  Response r =
      error_response(503, "Pellwyn is loading this set's card data. Try again in a few seconds.");
  r.headers.emplace_back("Retry-After", "5");
  return r;
}

}  // namespace

// A missing header, another scheme and a token that from_token does not accept all end as nullopt,
// and the handlers turn that into one 401 without saying which it was.
std::optional<Account> bearer_account(Accounts& accounts, const Request& req) {
  const std::string& h = req.authorization;
  // "bearer " takes seven characters and the token at least one, so eight is the shortest usable
  // header. "Bearer x" splits into the scheme "bearer " and the token "x".
  if (h.size() < 8) return std::nullopt;
  std::string scheme = h.substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != "bearer ") return std::nullopt;
  return accounts.from_token(h.substr(7));
}

// The handlers capture this, so the Service must outlive the router. Login and register share
// sign_in and differ only in its flag; both are marked Runs::Hashing because checking or storing a
// password involves a deliberately slow hash.
void Service::add_api_routes(Router& r) {
  r.add(
      "POST", "/api/auth/login", [this](const Request& q) { return sign_in(q, false); },
      Runs::Hashing);
  r.add(
      "POST", "/api/auth/register", [this](const Request& q) { return sign_in(q, true); },
      Runs::Hashing);
  // Advice and the account are computed from memory once the token's look-up is remembered:
  // answered where they were read. The first look-up of a token waits on the store there once.
  r.add(
      "GET", "/api/me", [this](const Request& q) { return me(q); }, Runs::Inline);
  r.add(
      "POST", "/api/draft/analyze", [this](const Request& q) { return analyze(q); }, Runs::Inline);
  r.add(
      "POST", "/api/draft/deck", [this](const Request& q) { return build_deck(q); }, Runs::Inline);
  r.add("POST", "/api/telemetry", [this](const Request& q) { return telemetry(q); });
  r.add("GET", "/api/app/version", [this](const Request& q) { return version(q); });
  r.add("GET", "/healthz", [this](const Request& q) { return health(q); });
}

// Serves both login and registration. Blank fields are refused before the attempt check, and the
// attempt check comes before the account call, so a throttled request never gets as far as
// accounts_.
Response Service::sign_in(const Request& req, bool create) {
  const auto body = json_body(req);
  if (!body) return bad_json();
  const std::string email = text_field(*body, "email");
  const std::string password = text_field(*body, "password");
  if (email.empty() || password.empty())
    return error_response(400, "Enter your e-mail and password.");
  if (!attempt_allowed(req, email)) return error_response(429, TOO_MANY);
  const SignIn s =
      create ? accounts_.register_account(email, password) : accounts_.login(email, password);
  // Only status 200 carries a token and an account; for the others the status and message pass to
  // the client as they stand.
  if (s.status != 200) return error_response(s.status, s.message);
  return json_response(200,
                       Json{{"token", s.token},
                            {"user", Json{{"email", s.account.email}, {"name", s.account.name}}}});
}

Response Service::me(const Request& req) {
  const auto account = bearer_account(accounts_, req);
  if (!account) return error_response(401, SIGN_IN_AGAIN);
  return json_response(200, Json{{"email", account->email}, {"name", account->name}});
}

// The token is checked before the body is parsed, so a caller who is not signed in gets 401
// whatever was sent. After that each step needs the one before: the checked request supplies the
// set code, and the set found by it feeds the analysis.
Response Service::analyze(const Request& req) {
  if (!bearer_account(accounts_, req)) return error_response(401, SIGN_IN_AGAIN);
  const auto body = json_body(req);
  if (!body) return bad_json();
  const auto checked = advice::read_analyze_request(*body);
  if (!checked.request) return error_response(400, checked.error);
  const auto found = sets_.find_now(checked.request->set_code);
  if (!found.set) return no_set(found);
  return json_response(200, advice::to_json(advice::analyze(*checked.request, *found.set)));
}

// Follows the same order of checks as analyze, with the deck request reader and the deck builder
// in their place.
Response Service::build_deck(const Request& req) {
  if (!bearer_account(accounts_, req)) return error_response(401, SIGN_IN_AGAIN);
  const auto body = json_body(req);
  if (!body) return bad_json();
  const auto checked = advice::read_deck_request(*body);
  if (!checked.request) return error_response(400, checked.error);
  const auto found = sets_.find_now(checked.request->set_code);
  if (!found.set) return no_set(found);
  return json_response(200, advice::to_json(advice::build_deck(*checked.request, *found.set)));
}

// Stores a whole batch or nothing: every field and event is checked before the transaction opens,
// so one bad event in the middle leaves no partial batch behind. The batch becomes one row, with
// its events kept together as JSON text.
Response Service::telemetry(const Request& req) {
  const auto account = bearer_account(accounts_, req);
  if (!account) return error_response(401, SIGN_IN_AGAIN);
  const auto body = json_body(req);
  if (!body) return bad_json();
  // These iterators point into *body, which must stay alive and unchanged until the insert has
  // used them. Each is compared with end() before it is read.
  const auto session = body->find("sessionId");
  const auto app = body->find("appVersion");
  const auto events = body->find("events");
  if (session == body->end() || !session->is_string() || session->get<std::string>().empty() ||
      session->get<std::string>().size() > MAX_TEXT_FIELD)
    return error_response(400, "\"sessionId\" must be a short text.");
  // Unlike sessionId, an empty appVersion is accepted.
  if (app == body->end() || !app->is_string() || app->get<std::string>().size() > MAX_TEXT_FIELD)
    return error_response(400, "\"appVersion\" must be a short text.");
  if (events == body->end() || !events->is_array())
    return error_response(400, "\"events\" must be an array.");
  // Checked before the loop, so an oversized batch costs no per-event work. An empty array passes
  // and is stored with a count of 0.
  if (events->size() > config_.max_events_per_batch)
    return error_response(413, "Too many events in one batch.");
  for (const Json& e : *events) {
    // contains() must precede e["type"]: e is const, and reading a missing key through the const
    // operator[] is undefined in this JSON library.
    if (!e.is_object() || !e.contains("type") || !e["type"].is_string() ||
        e["type"].get<std::string>().empty() ||
        e["type"].get<std::string>().size() > MAX_TEXT_FIELD)
      return error_response(400, "Every event needs a \"type\" text.");
    if (!e.contains("ts") || !e["ts"].is_string() || !is_utc_stamp(e["ts"].get<std::string>()))
      return error_response(400,
                            "Every event needs a \"ts\" in UTC, like 2026-01-02T03:04:05.678Z.");
    // The payload may be absent, null or an object; text, numbers and arrays are refused.
    if (e.contains("payload") && !e["payload"].is_object() && !e["payload"].is_null())
      return error_response(400, "An event's \"payload\" must be an object.");
  }
  // Arrival time in Unix seconds by the server's clock, independent of the "ts" values the client
  // put in its events.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // transact returns only after the commit, so the "stored" answer below is not sent for a batch
  // that was rolled back. A failure leaves as an exception and dispatch answers 503.
  db_.transact([&](DbTransaction& tx) {
    tx.execute(
        "INSERT INTO telemetry_batches (id, account_id, session_id, app_version, received_at, "
        "event_count, events) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {new_id(), account->id, session->get<std::string>(), app->get<std::string>(),
         std::int64_t{now}, static_cast<std::int64_t>(events->size()),
         events->dump(-1, ' ', false, Json::error_handler_t::replace)});
  });
  return json_response(200, Json{{"stored", events->size()}});
}

// Asks for no token, so a client can look up releases before signing in. param() gives "" for an
// absent parameter, so absent and blank ones share the 400.
Response Service::version(const Request& req) {
  const std::string platform = req.param("platform"), arch = req.param("arch");
  if (platform.empty() || arch.empty() || platform.size() > 64 || arch.size() > 64)
    return error_response(400, "Give \"platform\" and \"arch\".");
  const auto release = latest_release(db_, platform, arch);
  if (!release) return error_response(404, "No release for this platform.");
  return json_response(200, Json{{"version", release->version},
                                 {"url", release->url},
                                 {"notes", release->notes},
                                 {"mandatory", release->mandatory}});
}

// Goes through a real transaction, so "ok" means the database answered. If it does not, the
// DatabaseError reaches dispatch and the check sees 503.
Response Service::health(const Request&) {
  db_.transact([](DbTransaction& tx) { tx.query("SELECT 1"); });
  return json_response(200, Json{{"status", "ok"}});
}

}  // namespace pellwyn::server
