#pragma once
// The one HTTP client of the program: a small blocking wrapper over a libcurl easy handle.
// Every network call of the program goes through it, on worker threads.
//
// Threads: an HttpClient belongs to the thread that uses it; it is never shared. Clients on
// different threads are independent (libcurl is initialised once per process, before the
// first handle exists).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace pellwyn::net {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Raised by another thread to end a request early (see Request::cancel).
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// The bound on an answer's body when the caller names none. No answer the program asks for
// comes near it; a server that sends without end is cut off here.
inline constexpr std::size_t DEFAULT_MAX_BYTES = 64u << 20;

struct Request {
  std::string method = "GET";
  std::string url;
  Fields query;    // appended to url, percent-encoded (after any query url already carries)
  Fields headers;  // sent as given; a "User-Agent" here overrides the client's
  std::optional<std::string> body;
  // send(): the whole exchange. stream(): connecting, then any stall of the transfer that long
  // (rounded up to whole seconds), so that a long download is never cut off while it moves.
  double timeout_s = 30;
  bool follow_redirects = true;       // at most 10 hops, http and https only
  bool https_redirects_only = false;  // a hop to anything but https fails the request
  // The most body bytes taken, counted as they arrive and after decoding (a compressed answer
  // is bounded by what it unpacks to). One byte more ends the transfer with TooLargeError.
  std::size_t max_bytes = DEFAULT_MAX_BYTES;
  // Read while the transfer runs, about once a second even while nothing arrives: once true,
  // the transfer ends with CancelledError. Whoever owns the calling thread flips it to get the
  // thread back without waiting out the time-out. Null: never cancelled.
  CancelFlag cancel;
};

struct Response {
  long status = 0;
  Fields headers;  // of the final response only, in the order received
  std::string body;

  // The first header of that name, compared case-insensitively; empty when absent.
  std::string header(std::string_view name) const;
  // The body parsed as JSON (nesting bounded); throws std::runtime_error when it is not JSON.
  Json json() const;
};

// A transport failure: the request never produced a response (time-out, refused connection,
// unknown host, broken connection, bad URL). The message names what happened.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& message, long status = 0)
      : std::runtime_error(message), status_(status) {}
  // The answer's HTTP status when the failure was a refusal; 0 for a transport failure.
  long status() const { return status_; }

 private:
  long status_ = 0;
};

// The answer's body grew past the request's max_bytes; the transfer was ended there.
class TooLargeError : public HttpError {
 public:
  using HttpError::HttpError;
};

// The request's cancel flag was raised while it ran.
class CancelledError : public HttpError {
 public:
  using HttpError::HttpError;
};

// The error "HTTP {status}" for callers that treat a status as a failure.
HttpError status_error(long status);

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string url_encode(std::string_view text);
// url followed by the encoded query ("?" or "&" as url needs); url unchanged for no query.
std::string with_query(std::string_view url, const Fields& query);

class HttpClient {
 public:
  explicit HttpClient(std::string user_agent = "");
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Status codes of every kind are returned; only transport failures throw HttpError.
  Response send(const Request& request);
  Response get(const std::string& url, Fields query = {}, Fields headers = {},
               double timeout_s = 30);
  // POSTs body.dump() with "Content-Type: application/json".
  Response post_json(const std::string& url, const Json& body, Fields headers = {},
                     double timeout_s = 30);

  using ChunkHandler = std::function<bool(std::string_view chunk)>;
  // Sees the final response's status and headers (body still empty) once, before the first
  // chunk, or after the transfer when the body is empty.
  using HeadersHandler = std::function<bool(const Response& head)>;

  // Hands the body to on_chunk piece by piece as it arrives instead of keeping it (the
  // returned Response has an empty body). on_headers, when given, comes first, so one request
  // can decide from the status and length what to do with the body. Returning false from
  // either stops the transfer at once; that is not an error, and the status and headers
  // received so far are returned. An exception thrown by either ends the transfer and leaves
  // stream() as it is.
  Response stream(const Request& request, const ChunkHandler& on_chunk,
                  const HeadersHandler& on_headers = {});

 private:
  Response perform(const Request& request, const ChunkHandler* on_chunk,
                   const HeadersHandler* on_headers);

  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string user_agent_;
};

}  // namespace pellwyn::net
