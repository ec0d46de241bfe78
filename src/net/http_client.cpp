/*
 * Runs blocking HTTP exchanges over one libcurl handle that is kept between calls. send(), get(),
 * post_json() and stream() all end in perform(), which sets the options anew and lets libcurl call
 * on_header, on_body and, with a cancel flag, on_progress. The first two share a Transfer on
 * perform()'s stack, where on_body notes why it ended a transfer, because libcurl reports each
 * such end as the same write error. perform() then turns those notes and libcurl's code into a
 * Response or an exception.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "core/text.h"

namespace pellwyn::net {

namespace {

// curl_global_init is not thread-safe, so it runs once, before the first handle of the process,
// guarded by the function-local static's initialisation.
void init_curl_once() {
  // A failed initialisation is remembered too: every later client throws here without a second
  // try.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ok) throw HttpError("could not initialise libcurl");
}

// The casts matter: std::tolower is undefined for the negative values a plain char may hold.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The URL without its query and fragment: error messages must not carry tokens or keys that a
// query may hold.
std::string_view without_query(std::string_view url) {
  // With neither mark present find_first_of gives npos, and substr then keeps the whole URL.
  return url.substr(0, url.find_first_of("?#"));
}

// The state of one perform() call. Its pointers are borrowed; a null on_chunk means the body is
// collected in the response.
struct Transfer {
  CURL* curl = nullptr;
  Response* response = nullptr;
  const HttpClient::ChunkHandler* on_chunk = nullptr;
  const HttpClient::HeadersHandler* on_headers = nullptr;
  std::size_t max_bytes = 0;
  std::size_t received = 0;
  bool headers_told = false;
  bool stopped = false;
  bool too_large = false;
  std::exception_ptr failure;  // thrown by a handler; carried past libcurl's C frames

  // Tells on_headers once; false when it asks to stop.
  bool tell_headers() {
    if (headers_told) return true;
    headers_told = true;
    if (on_headers == nullptr || !*on_headers) return true;
    // perform() stores the status only after the transfer, so a handler deciding from it needs it
    // fetched here.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response->status);
    return (*on_headers)(*response);
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    if (!t->tell_headers()) {
      t->stopped = true;
      return n == 0 ? 1 : 0;  // anything but n makes libcurl abort the transfer
    }
    // Subtracting cannot wrap, as received never passes max_bytes. With a bound of 10 and 8
    // received, a chunk of 2 is taken and one of 3 ends the transfer before any of it is
    // delivered.
    if (n > t->max_bytes - t->received) {
      t->too_large = true;
      return n == 0 ? 1 : 0;
    }
    t->received += n;
    if (t->on_chunk == nullptr) {
      t->response->body.append(data, n);
      return n;
    }
    // An empty chunk is accepted without calling the handler; here 0 equals n, so it does not
    // abort.
    if (n == 0) return 0;
    if (!(*t->on_chunk)(std::string_view(data, n))) {
      t->stopped = true;
      return 0;
    }
  } catch (...) {
    t->failure = std::current_exception();
    return n == 0 ? 1 : 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel->load() ? 1 : 0;  // non-zero aborts the transfer
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line: a redirect hop or an interim answer; only the last one's headers count.
    t->response->headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Splitting at the first colon keeps later ones in the value, as in a Location that holds a
    // full URL. The blank line ending the headers has no colon and is skipped.
    t->response->headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                      std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

// detail is libcurl's error buffer, empty when it wrote nothing. A time-out names the limit asked
// for, not the time elapsed: 2.5 gives "timed out after 2500 ms".
std::string describe(CURLcode code, const char* detail, double timeout_s) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out after " + std::to_string(std::lround(timeout_s * 1000)) + " ms";
    case CURLE_COULDNT_CONNECT:
      return std::string("connection refused") + (*detail ? std::string(" (") + detail + ")" : "");
    case CURLE_COULDNT_RESOLVE_HOST:
      return std::string("could not resolve host") +
             (*detail ? std::string(" (") + detail + ")" : "");
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    default:
      return *detail ? std::string(detail) : std::string(curl_easy_strerror(code));
  }
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// Defined here so that the header needs no libcurl. curl stays null if the client's constructor
// throws before a handle exists.
struct HttpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

std::string Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return {};
}

Json Response::json() const {
  std::optional<Json> parsed = parse_json(body);
  if (!parsed)
    throw std::runtime_error("response is not JSON (HTTP " + std::to_string(status) + ")");
  return std::move(*parsed);
}

HttpError status_error(long status) { return HttpError("HTTP " + std::to_string(status), status); }

// Works byte by byte, so a UTF-8 character of two bytes becomes two escapes. The unsigned type
// keeps both hex indexes within 0 to 15: '/' is 0x2F and gives "%2F".
std::string url_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string with_query(std::string_view url, const Fields& query) {
  std::string out(url);
  if (query.empty()) return out;
  // The query must precede the fragment, so that is cut off and put back last: "p?a=1#top" with
  // b=2 gives "p?a=1&b=2#top".
  const auto hash = out.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = out.substr(hash);
    out.resize(hash);
  }
  char sep = out.find('?') == std::string::npos ? '?' : '&';
  // A URL already ending in "?" or "&" needs no separator before the first field; 0 means none.
  if (sep == '&' && (out.back() == '?' || out.back() == '&')) sep = 0;
  for (const auto& [key, value] : query) {
    if (sep) out += sep;
    out += url_encode(key);
    out += '=';
    out += url_encode(value);
    sep = '&';
  }
  return out + fragment;
}

HttpClient::HttpClient(std::string user_agent)
    : handle_(std::make_unique<Handle>()), user_agent_(std::move(user_agent)) {
  init_curl_once();
  handle_->curl = curl_easy_init();
  if (!handle_->curl) throw HttpError("could not create an HTTP handle");
}

// Defaulted here, where Handle is complete, because unique_ptr must be able to delete it.
HttpClient::~HttpClient() = default;

Response HttpClient::send(const Request& request) { return perform(request, nullptr, nullptr); }

Response HttpClient::get(const std::string& url, Fields query, Fields headers, double timeout_s) {
  Request r;
  r.url = url;
  r.query = std::move(query);
  r.headers = std::move(headers);
  r.timeout_s = timeout_s;
  return send(r);
}

Response HttpClient::post_json(const std::string& url, const Json& body, Fields headers,
                               double timeout_s) {
  Request r;
  r.method = "POST";
  r.url = url;
  r.headers = std::move(headers);
  r.headers.emplace_back("Content-Type", "application/json");
  // dump() throws nlohmann's own exception, not HttpError, for a string that is not valid UTF-8.
  r.body = body.dump();
  r.timeout_s = timeout_s;
  return send(r);
}

Response HttpClient::stream(const Request& request, const ChunkHandler& on_chunk,
                            const HeadersHandler& on_headers) {
  return perform(request, &on_chunk, &on_headers);
}

Response HttpClient::perform(const Request& request, const ChunkHandler* on_chunk,
                             const HeadersHandler* on_headers) {
  // A flag raised beforehand ends the call before any connection is made; on_progress watches it
  // from then on.
  if (request.cancel && request.cancel->load())
    throw CancelledError(request.method + " " + std::string(without_query(request.url)) +
                         ": cancelled");
  CURL* c = handle_->curl;
  curl_easy_reset(c);  // keeps the connection cache, forgets the previous call's options

  Response response;
  Transfer transfer;
  transfer.curl = c;
  transfer.response = &response;
  transfer.on_chunk = on_chunk;
  transfer.on_headers = on_headers;
  transfer.max_bytes = request.max_bytes;
  char error[CURL_ERROR_SIZE] = {0};
  const std::string url = with_query(request.url, request.query);
  // At least 1 ms, because libcurl reads 0 as no limit of the caller's: 0.0002 s would round to 0.
  const long timeout_ms = std::max(1L, std::lround(request.timeout_s * 1000));

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for time-outs, which is not workable with requests on several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   request.https_redirects_only ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Chunks arrive decoded, so their total may differ from the Content-Length a handler sees.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  if (on_chunk) {
    // A download may take long; only a stalled one is cut off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, rounded up: 1.2 becomes 2. The floor of 1 matters because 0 would switch the
    // stall check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(std::ceil(request.timeout_s))));
  } else {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  }
  if (!user_agent_.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str());

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [key, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    const std::string line = value.empty() ? key + ";" : key + ": " + value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) throw HttpError("out of memory building request headers");
    // After the first header, append returns the same head. Without the release, reset would free
    // the very list it is given. When append fails, the old list is still owned and gets freed.
    headers.release();
    headers.reset(next);
  }
  // libcurl keeps only the pointer, so the list must outlive the transfer.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    // Tells libcurl to expect no body; merely renaming the method would leave it waiting for one.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The explicit size lets a body contain zero bytes. The data is not copied, so request.body
    // must stay unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    // Without an explicit empty body libcurl would take the POST data from its read callback, by
    // default standard input.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  }

  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  if (request.cancel) {
    // libcurl calls the progress function only when NOPROGRESS is off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, request.cancel.get());
  }

  const CURLcode code = curl_easy_perform(c);
  // Fetched whatever the outcome, so a stream stopped by its handler still returns the status.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);  // `error` is about to go out of scope
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  // The notes in transfer come before the code: a handler's exception or an oversized answer would
  // otherwise surface as a plain write error.
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  const std::string what = request.method + " " + std::string(without_query(request.url)) + ": ";
  if (transfer.too_large)
    throw TooLargeError(what + "the answer is larger than " + std::to_string(request.max_bytes) +
                        " bytes");
  if (code == CURLE_WRITE_ERROR && transfer.stopped) return response;
  if (code == CURLE_ABORTED_BY_CALLBACK) throw CancelledError(what + "cancelled");
  if (code == CURLE_OK) {
    // The result is ignored, as nothing is left to stop. After a body this call does nothing,
    // since headers_told is set.
    transfer.tell_headers();  // an empty body never reached on_body
    return response;
  }
  throw HttpError(what + describe(code, error, request.timeout_s));
}

}  // namespace pellwyn::net
