#pragma once
// The command line of pellwyn-service.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/releases.h"

namespace pellwyn::server {

struct Options {
  std::string command = "serve";  // "serve", "migrate", "reset-password", "release-add"
  std::string listen = "127.0.0.1:8080";
  std::string data_dir;
  std::string database;                                        // empty: SQLite in data_dir
  std::vector<std::pair<std::string, std::string>> set_files;  // code, path
  std::string public_url;  // the address users reach the service at, for links it prints
  int attempts_per_email = 10;
  int attempts_per_address = 60;
  bool quiet = false;                        // the log goes to its file only
  std::vector<std::string> trusted_proxies;  // --trusted-proxy, repeatable
  bool offline = false;                      // sets only from --set-file: nothing is fetched
  std::string email;                         // reset-password
  Release release;                           // release add
};

struct ParsedOptions {
  std::optional<Options> options;
  std::string error;  // when options is empty; "help" for --help
};

ParsedOptions parse_options(const std::vector<std::string>& args);
std::string usage();

// "127.0.0.1:8080" -> ("127.0.0.1", 8080); "[::1]:80" -> ("::1", 80).
std::optional<std::pair<std::string, unsigned short>> split_listen(const std::string& text);

}  // namespace pellwyn::server
