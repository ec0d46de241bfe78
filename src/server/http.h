#pragma once
// The service's own view of one HTTP exchange: what a route handler is given and what it returns.
// Kept free of the server library so that handlers and their tests need none of it.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace pellwyn::server {

struct Request {
  std::string method;                        // "GET", "POST", ...
  std::string path;                          // percent-decoded, without the query
  std::map<std::string, std::string> query;  // first value of each key, decoded
  std::string authorization;
  std::string content_type;
  std::string body;
  std::string client;         // the peer's address
  std::string forwarded_for;  // the X-Forwarded-For header, meaningful behind our own proxy

  // The value of query key `key`, or empty.
  std::string param(const std::string& key) const;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

Response json_response(int status, const Json& body);
// {"message": text} with `status`: every error answer of the API has this shape.
Response error_response(int status, std::string_view message);
Response html_response(int status, std::string body);

// Decodes "%41+b" as "A b" (form and query encoding). Invalid escapes stay as written.
std::string percent_decode(std::string_view text, bool plus_is_space = true);
// Encodes every byte but letters, digits and "-._~".
std::string percent_encode(std::string_view text);
// "a=1&b=two" -> {a: 1, b: two}; the first value of a repeated key wins.
std::map<std::string, std::string> parse_form(std::string_view text);

using Handler = std::function<Response(const Request&)>;

// Where a handler runs. Inline: on the I/O thread that read the request, for handlers that
// compute and return without waiting on anything (a hop to another thread and back costs more
// than they do). Pool: on the worker pool, for handlers that may wait on storage. Hashing: on a
// pool of its own, so that a burst of sign-ins (a tenth of a second of Argon2id each) cannot hold
// up anything else.
enum class Runs { Inline, Pool, Hashing };

// Method + exact path -> handler.
class Router {
 public:
  void add(std::string method, std::string path, Handler handler, Runs runs = Runs::Pool);

  struct Match {
    const Handler* handler = nullptr;
    Runs runs = Runs::Pool;
    bool path_known = false;  // another method is routed at this path: 405 rather than 404
  };
  Match find(std::string_view method, std::string_view path) const;

 private:
  struct Route {
    std::string method, path;
    Handler handler;
    Runs runs;
  };
  std::vector<Route> routes_;
};

// Runs the matching handler; 404/405 when none matches and 400 (never 500) when a handler throws,
// so that no input a client sends can take a worker down.
Response dispatch(const Router& router, const Request& request);

}  // namespace pellwyn::server
