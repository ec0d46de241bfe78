// pellwyn-service: the web service of the desktop program (accounts, sign-in pages, advice,
// telemetry, releases), and its operator's commands.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/logging.h"
#include "server/accounts.h"
#include "server/catalog_sets.h"
#include "server/database.h"
#include "server/http_server.h"
#include "server/log.h"
#include "server/migrations.h"
#include "server/options.h"
#include "server/service.h"
#include "server/sets.h"

namespace {

using namespace pellwyn::server;

int serve(const Options& o, Database& db) {
  // Other sets come from the card catalog, with its caches in the data directory.
  SetRegistry sets(o.offline ? SetRegistry::Loader()
                             : catalog_loader(std::filesystem::path(o.data_dir) / "cache"));
  for (const auto& [code, path] : o.set_files) sets.add_file(code, path);
  SetRefresher refresher(sets, std::chrono::hours(pellwyn::config::RATINGS_TTL_HOURS));
  ServiceConfig config;
  config.token_prefix = PELLWYN_ACCOUNT_TOKEN_PREFIX;
  config.attempts_per_email = o.attempts_per_email;
  config.attempts_per_address = o.attempts_per_address;
  config.trusted_proxies = o.trusted_proxies;
  // Google sign-in is configured by the environment, never the command line (which others see).
  config.google_configured =
      std::getenv("PELLWYN_GOOGLE_CLIENT_ID") && std::getenv("PELLWYN_GOOGLE_CLIENT_SECRET");
  Service service(db, sets, config);
  HttpServer server(service.router());
  const auto where = split_listen(o.listen);
  server.listen(where->first, where->second);

  // Signals are waited for here, on the main thread; the server's threads never see them.
  boost::asio::io_context signals_io;
  boost::asio::signal_set stop_signals(signals_io, SIGTERM, SIGINT);
  int caught = 0;
  stop_signals.async_wait([&](const boost::system::error_code&, int signal) { caught = signal; });

  server.start();
  qCInfo(log()).noquote() << "listening on"
                          << QString::fromStdString(where->first) + ":" +
                                 QString::number(server.port());
  // The line a supervisor (or a test) reads to learn the port when it asked for port 0.
  std::cout << "listening on " << where->first << ":" << server.port() << std::endl;
  signals_io.run();
  qCInfo(log()) << "signal" << caught << "received: finishing requests in flight";
  server.stop(std::chrono::seconds(5));
  qCInfo(log()) << "stopped";
  return 0;
}

int run(const Options& o) {
  auto db = open_database(o.database, o.data_dir);
  const int applied = migrate(*db);
  if (applied > 0) qCInfo(log()) << "applied" << applied << "schema migrations";
  if (o.command == "migrate") {
    std::cout << "schema version " << schema_version(*db) << " (" << applied << " applied)\n";
    return 0;
  }
  if (o.command == "reset-password") {
    Accounts accounts(*db, PELLWYN_ACCOUNT_TOKEN_PREFIX);
    const auto token = accounts.start_reset(o.email);
    if (!token) {
      std::cerr << "pellwyn-service: no account with that e-mail address\n";
      return 1;
    }
    std::cout << o.public_url << "/reset?token=" << *token << "\n"
              << "The link works once, within one hour.\n";
    return 0;
  }
  if (o.command == "release-add") {
    add_release(*db, o.release);
    std::cout << "release " << o.release.version << " added for " << o.release.platform << " "
              << o.release.arch << "\n";
    return 0;
  }
  return serve(o, *db);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedOptions parsed = parse_options(args);
  if (!parsed.options) {
    if (parsed.error == "help") {
      std::cout << usage();
      return 0;
    }
    std::cerr << "pellwyn-service: " << parsed.error << "\n" << usage();
    return 2;
  }
  const Options& o = *parsed.options;
  if (o.command == "serve")
    pellwyn::logging::install_log_file(std::filesystem::path(o.data_dir) / "pellwyn-service.log",
                                       !o.quiet);
  try {
    return run(o);
  } catch (const std::exception& e) {
    qCCritical(log()) << e.what();
    std::cerr << "pellwyn-service: " << e.what() << "\n";
    return 1;
  }
}
