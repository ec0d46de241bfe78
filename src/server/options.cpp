/*
 * Turns the command line into an Options value or an error text. parse_options() takes an optional
 * leading command word, then reads options in any order, checking addresses and counts through
 * split_listen() and to_count(), and applies the cross-option checks and defaults last. The first
 * problem ends the parse with no options set. A request for help travels the same way, as the
 * error "help", which main() answers with the usage text and exit status 0.
 */
#include "server/options.h"

namespace pellwyn::server {

std::string usage() {
  return "usage:\n"
         "  pellwyn-service [--listen ADDRESS:PORT] --data DIR [--database URL]\n"
         "                  [--set-file CODE=PATH]... [--public-url URL]\n"
         "                  [--attempts-per-email N] [--attempts-per-address N] [--offline] "
         "[--quiet]\n"
         "  pellwyn-service migrate --data DIR [--database URL]\n"
         "  pellwyn-service reset-password EMAIL --data DIR [--database URL] [--public-url URL]\n"
         "  pellwyn-service release add --platform NAME --arch NAME --version V --url URL\n"
         "                  [--notes TEXT] [--mandatory] --data DIR [--database URL]\n";
}

// Splits at the last colon, because an IPv6 address has colons of its own: "[::1]:8080" gives
// "[::1]" and "8080", and the brackets are then removed to leave "::1". Port 0 is accepted.
std::optional<std::pair<std::string, unsigned short>> split_listen(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string port = text.substr(colon + 1);
  // Five digits keep n at 99999 or less, so the sum cannot overflow before the range check below.
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned long n = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > 65535) return std::nullopt;
  return std::make_pair(host, static_cast<unsigned short>(n));
}

namespace {
// Accepts 1 to 999999999: the limit of nine digits keeps the sum within a 32-bit int. On failure
// `out` keeps its former value.
bool to_count(const std::string& text, int& out) {
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1) return false;
  out = n;
  return true;
}
}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
  Options o;
  ParsedOptions out;
  std::size_t i = 0;
  if (i < args.size() && args[i] == "migrate") {
    o.command = "migrate";
    ++i;
  } else if (i < args.size() && args[i] == "reset-password") {
    o.command = "reset-password";
    // The increment steps past the command word; the next word is taken as the address whatever it
    // looks like.
    if (++i >= args.size()) return {std::nullopt, "reset-password needs an e-mail address"};
    o.email = args[i++];
  } else if (i < args.size() && args[i] == "release") {
    if (i + 1 >= args.size() || args[i + 1] != "add")
      return {std::nullopt, "release: only \"add\""};
    o.command = "release-add";
    // Set before the options are read so that --arch can replace it, which is why the final check
    // does not ask for an architecture.
    o.release.arch = "any";
    i += 2;
  }
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") return {std::nullopt, "help"};
    if (a == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (a == "--offline") {
      o.offline = true;
      continue;
    }
    if (a == "--mandatory") {
      o.release.mandatory = true;
      continue;
    }
    // Options that stand alone must be handled above this point, as everything below consumes the
    // following word as its value.
    if (i + 1 >= args.size()) return {std::nullopt, a + " needs a value"};
    const std::string& v = args[++i];
    if (a == "--listen") {
      if (!split_listen(v)) return {std::nullopt, "--listen wants ADDRESS:PORT"};
      o.listen = v;
    } else if (a == "--data") {
      o.data_dir = v;
    } else if (a == "--database") {
      o.database = v;
    } else if (a == "--public-url") {
      o.public_url = v;
    } else if (a == "--set-file") {
      const std::size_t eq = v.find('=');
      // The first "=" separates the two, so a path may contain more of them: "ABC=a=b.json" gives
      // the code "ABC" and the path "a=b.json". An empty code or path is refused.
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
        return {std::nullopt, "--set-file wants CODE=PATH"};
      o.set_files.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--attempts-per-email") {
      if (!to_count(v, o.attempts_per_email)) return {std::nullopt, a + " wants a count"};
    } else if (a == "--attempts-per-address") {
      if (!to_count(v, o.attempts_per_address)) return {std::nullopt, a + " wants a count"};
    } else if (a == "--trusted-proxy") {
      o.trusted_proxies.push_back(v);
    } else if (a == "--platform") {
      o.release.platform = v;
    } else if (a == "--arch") {
      o.release.arch = v;
    } else if (a == "--version") {
      o.release.version = v;
    } else if (a == "--url") {
      o.release.url = v;
    } else if (a == "--notes") {
      o.release.notes = v;
    } else {
      return {std::nullopt, "unknown option " + a};
    }
  }
  if (o.data_dir.empty()) return {std::nullopt, "--data DIR is required"};
  if (o.command == "release-add" &&
      (o.release.platform.empty() || o.release.version.empty() || o.release.url.empty()))
    return {std::nullopt, "release add needs --platform, --version and --url"};
  // Done after the loop so that the default follows --listen wherever it was given. Trailing
  // slashes go because main() appends "/reset" to this value and would otherwise print a double
  // slash.
  if (o.public_url.empty()) o.public_url = "http://" + o.listen;
  while (!o.public_url.empty() && o.public_url.back() == '/') o.public_url.pop_back();
  out.options = std::move(o);
  return out;
}

}  // namespace pellwyn::server
