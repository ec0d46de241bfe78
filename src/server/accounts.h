#pragma once
// Accounts and their sign-in tokens in the database. Every answer that hands out a token is given
// only after the transaction that stored it has committed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "server/database.h"

namespace pellwyn::server {

// A token unused this long stops working.
inline constexpr std::int64_t TOKEN_TTL_SECONDS = 90LL * 24 * 3600;
// Its last use is written at most this often, so that checking a token is a read, not a write.
inline constexpr std::int64_t TOKEN_TOUCH_SECONDS = 3600;
inline constexpr std::int64_t RESET_TTL_SECONDS = 3600;

struct Account {
  std::int64_t id = 0;
  std::string email;
  std::string name;
};

// Outcome of a sign-in operation: status 200 with a token and account, or an error status
// (400, 401, 409) with a message for the user.
struct SignIn {
  int status = 200;
  std::string message;
  std::string token;
  Account account;
};

class Accounts {
 public:
  using Now = std::function<std::int64_t()>;  // Unix seconds
  Accounts(Database& db, std::string token_prefix, Now now = {});

  SignIn register_account(std::string_view email, std::string_view password);
  SignIn login(std::string_view email, std::string_view password);
  // The account a bearer token belongs to, when the token is known and not expired.
  std::optional<Account> from_token(std::string_view token);
  // Keeps what from_token found for up to `lifetime` (zero, the default: not at all), so that a
  // client asking for advice again and again costs no storage round trip each time. A reset made
  // through this object forgets the account's tokens at once; one made by another process that
  // shares the database is seen once the remembered look-up is older than `lifetime`.
  void remember_tokens(std::chrono::seconds lifetime);

  // A one-time reset token for the account of `email` (valid RESET_TTL_SECONDS), or nothing when
  // there is no such account.
  std::optional<std::string> start_reset(std::string_view email);
  // Whether `reset_token` is current (for showing the form).
  bool reset_valid(std::string_view reset_token);
  // Sets the password and signs out every token of the account. 200, or 400 with a message.
  SignIn finish_reset(std::string_view reset_token, std::string_view password);

 private:
  SignIn issue(DbTransaction& tx, const Account& account);
  std::optional<Account> remembered(const std::string& key, std::int64_t now);
  void remember(const std::string& key, const Account& account, std::int64_t last_used);
  void forget_account(std::int64_t id);

  struct Remembered {
    Account account;
    std::int64_t last_used = 0;  // as stored, in the clock of now_
    std::chrono::steady_clock::time_point at;
  };
  // Past this many, the memory starts over rather than grow with every token ever seen.
  static constexpr std::size_t MAX_REMEMBERED = 10'000;

  Database& db_;
  std::string prefix_;
  Now now_;
  std::chrono::seconds remember_for_{0};
  std::mutex remembered_mutex_;
  std::unordered_map<std::string, Remembered> remembered_;  // token hash -> look-up
};

}  // namespace pellwyn::server
