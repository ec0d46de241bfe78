/*
 * Caps one answer at the smaller of two bounds and gives the size error one fixed text, without
 * method or URL.
 */
#include "net/fetch_bounded.h"

#include <algorithm>

namespace pellwyn::net {

Response fetch_bounded(HttpClient& client, const Request& request, std::size_t max_bytes) {
  Request bounded = request;
  bounded.max_bytes = std::min(request.max_bytes, max_bytes);
  try {
    return client.send(bounded);
  } catch (const TooLargeError&) {
    throw TooLargeError("The service's answer is too large");
  }
}

}  // namespace pellwyn::net
