#include "data/download.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace pellwyn::data {

namespace {

thread_local net::CancelFlag scope_flag;

// No query: a query may hold something that does not belong in a message or the log.
std::string_view without_query(std::string_view url) {
  return url.substr(0, url.find_first_of("?#"));
}

}  // namespace

CancelScope::CancelScope(net::CancelFlag flag) : previous_(std::exchange(scope_flag, flag)) {}

CancelScope::~CancelScope() { scope_flag = std::move(previous_); }

Download download(net::HttpClient& http, const net::Request& asked, std::size_t max_bytes,
                  const StopFn& stop) {
  net::Request request = asked;
  if (!request.cancel) request.cancel = scope_flag;
  using Clock = std::chrono::steady_clock;
  // A streamed transfer is cut off by the client only when it stalls for the time-out; one
  // that trickles is cut off here, between pieces, once the whole exchange has taken that long.
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(std::lround(request.timeout_s * 1000));
  Download out;
  std::string body;
  bool too_large = false, too_slow = false;
  out.response = http.stream(request, [&](std::string_view piece) {
    if (stop && stop()) return !(out.stopped = true);
    if (body.size() + piece.size() > max_bytes) return !(too_large = true);
    if (Clock::now() > deadline) return !(too_slow = true);
    body.append(piece);
    return true;
  });
  const std::string url(without_query(request.url));
  if (too_large)
    throw std::runtime_error("answer of " + url + " is larger than " + std::to_string(max_bytes) +
                             " bytes");
  if (too_slow)
    throw net::HttpError(request.method + " " + url + ": timed out after " +
                         std::to_string(std::lround(request.timeout_s * 1000)) + " ms");
  out.response.body = std::move(body);
  return out;
}

Json json_body(const net::Response& response, std::string_view what) {
  std::optional<Json> parsed = parse_json(response.body);
  if (!parsed)
    throw std::runtime_error("answer of " + std::string(what) + " is not JSON (HTTP " +
                             std::to_string(response.status) + ")");
  return std::move(*parsed);
}

}  // namespace pellwyn::data
