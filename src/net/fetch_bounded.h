#pragma once
// One request to a service whose answers are parsed in memory: the answer's size is bounded.
#include <cstddef>

#include "net/http_client.h"

namespace pellwyn::net {

// The default bound on a service answer.
inline constexpr std::size_t MAX_ANSWER_BYTES = 32u << 20;

// The service's wire rules shared by every caller of the service: sends `request` through
// `client` (its time-out bounds the whole exchange) and cuts the answer off as soon as it grows
// past `max_bytes` (or the request's own smaller bound), before anyone parses it. Throws
// HttpError on a transport failure or the time-out, and TooLargeError "The service's answer is
// too large".
Response fetch_bounded(HttpClient& client, const Request& request,
                       std::size_t max_bytes = MAX_ANSWER_BYTES);

}  // namespace pellwyn::net
