#pragma once
// The whole service in the test's process: SQLite in a temporary folder, the invented set PWX,
// and the HTTP server on a loopback port the system picks.
#include <httplib.h>

#include <memory>
#include <string>

#include "core/json.h"
#include "server/http_server.h"
#include "server/migrations.h"
#include "server/service.h"
#include "server/sqlite_database.h"
#include "temp_dir.h"

namespace pellwyn::server::testing {

inline ServiceConfig test_config() {
  ServiceConfig c;
  c.token_prefix = "pwa_";
  c.attempts_per_email = 1000;
  c.attempts_per_address = 1000;
  return c;
}

class LiveService {
 public:
  // `loader` makes the sets that no file holds, as the catalog does in the real service.
  explicit LiveService(ServiceConfig config = test_config(), HttpLimits limits = small_pools(),
                       SetRegistry::Loader loader = {})
      : sets(std::move(loader)) {
    db = std::make_unique<SqliteDatabase>(dir.path() / "service.db");
    migrate(*db);
    sets.add_file("PWX", std::string(PELLWYN_FIXTURES) + "/advice/pwx_set.json");
    service = std::make_unique<Service>(*db, sets, config);
    server = std::make_unique<HttpServer>(service->router(), limits);
    server->listen("127.0.0.1", 0);
    server->start();
  }
  ~LiveService() { server->stop(std::chrono::seconds(5)); }

  static HttpLimits small_pools() {
    HttpLimits l;
    l.io_threads = 2;
    l.worker_threads = 2;
    l.slow_threads = 2;
    return l;
  }

  int port() const { return server->port(); }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(60, 0);
    c.set_connection_timeout(30, 0);
    return c;
  }

  // Registers `email` and returns its token (fails the test when it cannot).
  std::string token_for(const std::string& email, const std::string& password = "correct horse") {
    auto c = client();
    auto res = c.Post("/api/auth/register", Json{{"email", email}, {"password", password}}.dump(),
                      "application/json");
    if (!res || res->status != 200) return {};
    return parse_json(res->body).value_or(Json())["token"].get<std::string>();
  }

  TempDir dir;
  std::unique_ptr<SqliteDatabase> db;
  SetRegistry sets;
  std::unique_ptr<Service> service;
  std::unique_ptr<HttpServer> server;
};

inline Json body_of(const httplib::Result& res) {
  if (!res) return Json();
  return parse_json(res->body).value_or(Json());
}

}  // namespace pellwyn::server::testing
