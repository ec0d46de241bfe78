#pragma once
// One GET whose answer is held in memory, bounded while it arrives: the transfer is cut off as
// soon as the answer passes its size cap (after decompression, so a small compressed answer
// cannot unpack into gigabytes), or when the caller's stop check says so.
#include <cstddef>
#include <functional>

#include "net/http_client.h"

namespace pellwyn::data {

using StopFn = std::function<bool()>;

// While one lives, every download made on its thread carries `flag` (unless the request names
// a cancel flag of its own). A worker opens one around its body, so that the card service's
// requests, however deep in the Scryfall or 17lands client they are made, end as soon as the
// worker is stopped rather than when their time-outs run out. Scopes nest; the innermost wins.
class CancelScope {
 public:
  explicit CancelScope(net::CancelFlag flag);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  net::CancelFlag previous_;
};

struct Download {
  net::Response response;  // status, headers and the whole body
  bool stopped = false;    // the stop check ended the transfer; the body is incomplete
};

// Sends `request` (its time-out bounds the whole exchange, a stalled transfer included). Throws
// net::HttpError on a transport failure or the time-out, and std::runtime_error "answer of {url}
// is larger than {max_bytes} bytes" when the body outgrows the cap, and net::CancelledError once
// the thread's CancelScope flag is raised. `stop` is asked before every piece of the body.
Download download(net::HttpClient& http, const net::Request& request, std::size_t max_bytes,
                  const StopFn& stop = {});

// The body of an answer from outside as JSON, read with the program's depth limit. Throws
// std::runtime_error "answer of {what} is not JSON (HTTP {status})" otherwise.
Json json_body(const net::Response& response, std::string_view what);

}  // namespace pellwyn::data
