/*
 * Turns each sign-in, account and draft call into one blocking HTTP request, and its answer into a
 * JSON object or an exception. The posting calls go through post(), which adds the bearer token
 * when asked, then hands the answer to throw_refusal from status 400 up and to success_body below
 * that. me() builds its own bodiless request and reports refusals differently. The token is the
 * state that changes between calls: sign_in and set_token replace it, and requests copy it under
 * token_mutex_. The base URL and time-outs are fixed at construction, so they are read without a
 * lock.
 */
#include "services/service_client.h"

#include <algorithm>
#include <optional>

#include "core/config.h"
#include "core/json_fields.h"
#include "net/fetch_bounded.h"

namespace pellwyn {

namespace fs = std::filesystem;

namespace {

// Card names come from outside; a stray invalid byte must not stop the request.
std::string dump_body(const Json& body) {
  // -1 keeps the JSON on one line. The replace handler puts U+FFFD where a byte is not valid
  // UTF-8; the library's default handler would throw instead.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An empty body counts as an object without fields, so a success without content is accepted and a
// refusal without content falls through to its status. An empty optional means the text is not
// JSON.
std::optional<Json> try_parse(const std::string& text) {
  if (text.empty()) return Json::object();
  return parse_json(text);
}

// A successful answer: any JSON goes, but callers read fields of an object, so anything else
// reads as an object without fields.
Json success_body(const net::Response& response) {
  std::optional<Json> parsed = try_parse(response.body);
  if (!parsed) throw std::runtime_error("The service's answer is not valid JSON");
  // An answer such as [1, 2] or null ends up as {}, which lets sign_in look for "token" without
  // checking the type first.
  return parsed->is_object() ? std::move(*parsed) : Json::object();
}

// A refused request: the service's "message", else its "error", else "HTTP {status}". A body
// that is not JSON (a proxy's error page) falls back to the status.
[[noreturn]] void throw_refusal(const net::Response& response) {
  // With status 502 and an HTML page, body is empty, both field lookups are skipped and the
  // message becomes "HTTP 502".
  std::optional<Json> body = try_parse(response.body);
  std::string message = body ? string_field(*body, "message") : std::string();
  if (message.empty() && body) message = string_field(*body, "error");
  if (message.empty()) message = "HTTP " + std::to_string(response.status);
  throw ServiceError(response.status, message);
}

}  // namespace

// ---- BillingClient ---------------------------------------------------------------------------

BillingClient::BillingClient(std::string base_url, std::string token, Timeouts timeouts)
    : base_url_(config::service_base(std::move(base_url))),
      timeouts_(timeouts),
      token_(std::move(token)) {}

// Returns a copy made under the lock: a reference would let the caller read the string while
// set_token replaces it.
std::string BillingClient::token() const {
  std::lock_guard lock(token_mutex_);
  return token_;
}

void BillingClient::set_token(std::string token) {
  std::lock_guard lock(token_mutex_);
  token_ = std::move(token);
}

Json BillingClient::post(std::string_view path, const Json& body, double timeout_s, bool with_token,
                         const net::CancelFlag& cancel) {
  net::Request request;
  request.method = "POST";
  request.url = base_url_ + std::string(path);
  request.headers = {{"Content-Type", "application/json"}};
  if (with_token) {
    // One copy serves both the emptiness test and the header, so a set_token in between cannot mix
    // two tokens. An empty token sends no Authorization header at all.
    std::string token = this->token();
    if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  }
  request.body = dump_body(body);
  request.timeout_s = timeout_s;
  // Keeps the body, which may hold a password, and the bearer header from being sent on to an
  // address named by a redirect.
  request.follow_redirects = false;
  request.cancel = cancel;
  net::HttpClient client{std::string(CLIENT_USER_AGENT)};
  net::Response response = net::fetch_bounded(client, request, MAX_ANSWER_BYTES);
  if (response.status >= 400) throw_refusal(response);
  return success_body(response);
}

Json BillingClient::login(const std::string& email, const std::string& password,
                          const net::CancelFlag& cancel) {
  return sign_in("/api/auth/login", email, password, cancel);
}

Json BillingClient::register_account(const std::string& email, const std::string& password,
                                     const net::CancelFlag& cancel) {
  return sign_in("/api/auth/register", email, password, cancel);
}

Json BillingClient::sign_in(const char* path, const std::string& email, const std::string& password,
                            const net::CancelFlag& cancel) {
  // False for with_token: a token left from an earlier sign-in is not sent along with new
  // credentials.
  Json answer = post(path, Json{{"email", email}, {"password", password}}, timeouts_.sign_in_s,
                     false, cancel);
  // An answer without a usable token leaves the client's previous token in place; the caller has
  // to check the returned answer.
  if (std::string token = string_field(answer, "token"); !token.empty()) set_token(token);
  return answer;
}

Json BillingClient::me(const net::CancelFlag& cancel) {
  net::Request request;
  request.url = base_url_ + "/api/me";
  if (std::string token = this->token(); !token.empty())
    request.headers.emplace_back("Authorization", "Bearer " + token);
  request.timeout_s = timeouts_.me_s;
  request.follow_redirects = false;
  request.cancel = cancel;
  net::HttpClient client{std::string(CLIENT_USER_AGENT)};
  net::Response response = net::fetch_bounded(client, request, MAX_ANSWER_BYTES);
  // Decided on the status alone, without parsing the body, so any message in the answer is not
  // passed on.
  if (response.status >= 400) throw net::status_error(response.status);
  return success_body(response);
}

Json BillingClient::analyze_body(const AnalyzeRequest& r) {
  Json seen = Json::array();
  if (r.seen.is_array()) {
    // Of 30 records the first 6 are skipped and 6 to 29 are sent; with 24 or fewer nothing is
    // skipped. The size is unsigned, so subtracting without the comparison would wrap around for
    // short lists. A seen that is not an array is sent as an empty one.
    std::size_t skip = r.seen.size() > 24 ? r.seen.size() - 24 : 0;
    for (std::size_t i = skip; i < r.seen.size(); ++i) seen.push_back(r.seen[i]);
  }
  // The outer list becomes a JSON object because each inner pair starts with a string; one entry
  // of another shape would turn the whole body into an array.
  return Json{{"draftId", r.draft_id},
              {"packNumber", r.pack_number},
              {"pickNumber", r.pick_number},
              {"format", r.event_format.empty() ? "PremierDraft" : r.event_format},
              {"setCode", r.set_code},
              {"pack", r.pack},
              {"pool", r.pool},
              {"seen", std::move(seen)},
              {"picks", std::max(1, r.picks)}};
}

// Differs from analyze_body in its default format: an empty event_format is sent as "Sealed" here,
// "PremierDraft" there.
Json BillingClient::deck_body(const DeckRequest& r) {
  return Json{{"pool", r.pool},
              {"format", r.event_format.empty() ? "Sealed" : r.event_format},
              {"setCode", r.set_code},
              {"eventId", r.event_id}};
}

// Sends the token and waits up to analyze_s, 60 seconds by default; build_deck works the same way
// with its own limit of 90.
Json BillingClient::analyze(const AnalyzeRequest& r, const net::CancelFlag& cancel) {
  return post("/api/draft/analyze", analyze_body(r), timeouts_.analyze_s, true, cancel);
}

Json BillingClient::build_deck(const DeckRequest& r, const net::CancelFlag& cancel) {
  return post("/api/draft/deck", deck_body(r), timeouts_.build_deck_s, true, cancel);
}

}  // namespace pellwyn
