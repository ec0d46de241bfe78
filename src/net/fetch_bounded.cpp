#include "net/fetch_bounded.h"

#include <stdexcept>

namespace pellwyn::net {

Response fetch_bounded(HttpClient& client, const Request& request,
                            std::size_t max_bytes) {
  Response response = client.send(request);
  if (response.body.size() > max_bytes) throw std::runtime_error("The service's answer is too large");
  return response;
}

}  // namespace pellwyn::net
