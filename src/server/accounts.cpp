/*
 * Registers accounts, signs them in, recognises their tokens and resets forgotten passwords, with
 * the database as the lasting record. A token leaves in plain form once, in the result; the tables
 * keep only its hash, which is also the key for every later look-up. Registration and login both
 * end in issue(), and from_token() then tries the in-memory map before the store. That map is
 * guarded by remembered_mutex_ and must be purged when a reset deletes an account's tokens.
 * Expected refusals come back as a status and message, while database errors are thrown.
 */
#include "server/accounts.h"

#include "server/credentials.h"

namespace pellwyn::server {

namespace {
// Shared by all login refusals, so that the reply does not tell an unknown address from a wrong
// password.
constexpr const char* BAD_LOGIN = "Incorrect e-mail or password.";
constexpr const char* BAD_EMAIL = "Enter a valid e-mail address.";
constexpr const char* RESET_PREFIX = "pwr_";

SignIn failure(int status, std::string message) {
  SignIn s;
  s.status = status;
  s.message = std::move(message);
  return s;
}

std::string default_name(const std::string& email) { return email.substr(0, email.find('@')); }
}  // namespace

Accounts::Accounts(Database& db, std::string token_prefix, Now now)
    : db_(db), prefix_(std::move(token_prefix)), now_(std::move(now)) {
  // A caller may supply its own clock; without one, wall-clock seconds since the epoch are used,
  // the unit in which the tables store times.
  if (!now_)
    now_ = [] {
      return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
    };
}

// Runs inside the caller's transaction, so at registration the account and its first token are
// stored together or not at all.
SignIn Accounts::issue(DbTransaction& tx, const Account& account) {
  SignIn s;
  s.token = new_token(prefix_);
  s.account = account;
  const std::int64_t now = now_();
  tx.execute(
      "INSERT INTO tokens (token_hash, account_id, created_at, last_used_at) VALUES (?, ?, ?, ?)",
      {token_hash(s.token), account.id, now, now});
  return s;
}

SignIn Accounts::register_account(std::string_view email_text, std::string_view password) {
  const auto email = normalise_email(email_text);
  if (!email) return failure(400, BAD_EMAIL);
  if (auto problem = password_problem(password); !problem.empty()) return failure(400, problem);
  // Hash before the transaction: the store is never held for the hash's tenth of a second.
  const std::string hash = hash_password(password);
  SignIn result;
  try {
    db_.transact([&](DbTransaction& tx) {
      // Gives the ordinary duplicate its answer. Two requests can both pass this test, and then
      // the insert fails on the unique key and is caught below.
      if (!tx.query("SELECT id FROM accounts WHERE email = ?", {*email}).empty()) {
        result = failure(409, "An account with this e-mail already exists.");
        return;
      }
      Account account{new_id(), *email, default_name(*email)};
      tx.execute(
          "INSERT INTO accounts (id, email, name, password_hash, created_at) VALUES (?, ?, ?, ?, "
          "?)",
          {account.id, account.email, account.name, hash, now_()});
      result = issue(tx, account);
    });
  } catch (const DatabaseError& e) {
    // Two registrations of one address racing: the loser sees the unique key.
    if (e.kind() == DatabaseError::Kind::Conflict)
      return failure(409, "An account with this e-mail already exists.");
    throw;
  }
  return result;
}

SignIn Accounts::login(std::string_view email_text, std::string_view password) {
  const auto email = normalise_email(email_text);
  // An over-long password is refused here, before verify_password could spend time on it.
  if (!email || password.size() > MAX_PASSWORD_BYTES) {
    burn_verification(password);
    return failure(401, BAD_LOGIN);
  }
  std::optional<Account> account;
  std::string hash;
  // Only the read is inside this transaction. The slow verification falls between two short ones,
  // so the store is not held meanwhile.
  db_.transact([&](DbTransaction& tx) {
    const auto rows =
        tx.query("SELECT id, email, name, password_hash FROM accounts WHERE email = ?", {*email});
    if (rows.empty()) return;
    account = Account{as_int(rows[0][0]), as_text(rows[0][1]), as_text(rows[0][2])};
    hash = as_text(rows[0][3]);
  });
  if (!account) {
    // Takes the place of verify_password, so that an unknown address is not given away by a faster
    // reply.
    burn_verification(password);
    return failure(401, BAD_LOGIN);
  }
  if (!verify_password(hash, password)) return failure(401, BAD_LOGIN);
  SignIn result;
  db_.transact([&](DbTransaction& tx) { result = issue(tx, *account); });
  return result;
}

std::optional<Account> Accounts::from_token(std::string_view token) {
  // Cheap tests first: text of the wrong length or prefix costs neither a hash nor a query. A
  // token shorter than the prefix fails the comparison too.
  if (token.size() > 200 || token.substr(0, prefix_.size()) != prefix_) return std::nullopt;
  const std::string key = token_hash(token);
  // Read once, so the map and the store judge the token by the same moment.
  const std::int64_t now = now_();
  if (auto account = remembered(key, now)) return account;
  std::optional<Account> account;
  // Starts as now, which is right when the row is updated below; if it is not, the stored time
  // replaces it. The map thus holds the same value as the table.
  std::int64_t last_used = now;
  db_.transact([&](DbTransaction& tx) {
    const auto rows = tx.query(
        "SELECT a.id, a.email, a.name, t.last_used_at FROM tokens t JOIN accounts a ON a.id = "
        "t.account_id WHERE t.token_hash = ?",
        {key});
    if (rows.empty()) return;
    const std::int64_t last = as_int(rows[0][3]);
    // The lifetime counts from the last use, not from creation, so a token in regular use does not
    // run out. An expired row is deleted on sight and account stays empty.
    if (now - last > TOKEN_TTL_SECONDS) {
      tx.execute("DELETE FROM tokens WHERE token_hash = ?", {key});
      return;
    }
    // Writing only after this interval spares the store an update on each request; the recorded
    // last use may lag by that much.
    if (now - last > TOKEN_TOUCH_SECONDS)
      tx.execute("UPDATE tokens SET last_used_at = ? WHERE token_hash = ?", {now, key});
    else
      last_used = last;
    account = Account{as_int(rows[0][0]), as_text(rows[0][1]), as_text(rows[0][2])};
  });
  if (account) remember(key, *account, last_used);
  return account;
}

void Accounts::remember_tokens(std::chrono::seconds lifetime) {
  std::lock_guard lock(remembered_mutex_);
  remember_for_ = lifetime;
  // Entries stored under the former lifetime are dropped. A lifetime of zero or less switches the
  // map off, since remember() then stores nothing.
  remembered_.clear();
}

// Uses two clocks: the entry's age is measured on the steady clock, which ignores changes to the
// system time, and the token's last use on the same scale as the table.
std::optional<Account> Accounts::remembered(const std::string& key, std::int64_t now) {
  std::lock_guard lock(remembered_mutex_);
  const auto it = remembered_.find(key);
  if (it == remembered_.end()) return std::nullopt;
  // A look-up too old to trust, or a token whose last use is due to be written (which also
  // comes long before it expires), goes back to the store.
  if (std::chrono::steady_clock::now() - it->second.at > remember_for_ ||
      now - it->second.last_used > TOKEN_TOUCH_SECONDS) {
    remembered_.erase(it);
    return std::nullopt;
  }
  return it->second.account;
}

void Accounts::remember(const std::string& key, const Account& account, std::int64_t last_used) {
  std::lock_guard lock(remembered_mutex_);
  if (remember_for_.count() <= 0) return;
  // At the limit the whole map is emptied instead of picking a victim. This bounds memory and
  // loses nothing but speed, as the next look-ups go to the store.
  if (remembered_.size() >= MAX_REMEMBERED) remembered_.clear();
  remembered_[key] = Remembered{account, last_used, std::chrono::steady_clock::now()};
}

void Accounts::forget_account(std::int64_t id) {
  std::lock_guard lock(remembered_mutex_);
  // The map is keyed by token hash and one account may have several tokens, so all entries are
  // scanned.
  std::erase_if(remembered_, [id](const auto& entry) { return entry.second.account.id == id; });
}

std::optional<std::string> Accounts::start_reset(std::string_view email_text) {
  const auto email = normalise_email(email_text);
  if (!email) return std::nullopt;
  std::optional<std::string> token;
  db_.transact([&](DbTransaction& tx) {
    const auto rows = tx.query("SELECT id FROM accounts WHERE email = ?", {*email});
    if (rows.empty()) return;
    // Only the hash is stored, so the returned text is the sole copy of the token. For an unknown
    // address nothing is written and the result is empty.
    token = new_token(RESET_PREFIX);
    tx.execute(
        "INSERT INTO password_resets (token_hash, account_id, expires_at, used_at) VALUES (?, ?, "
        "?, NULL)",
        {token_hash(*token), as_int(rows[0][0]), now_() + RESET_TTL_SECONDS});
  });
  return token;
}

bool Accounts::reset_valid(std::string_view reset_token) {
  if (reset_token.size() > 200) return false;
  bool valid = false;
  db_.transact([&](DbTransaction& tx) {
    // Checks without using up the link. The comparison is strict: with expires_at 5000 the link
    // works at 4999 and no longer at 5000.
    valid = !tx.query(
                   "SELECT account_id FROM password_resets WHERE token_hash = ? AND used_at IS "
                   "NULL AND expires_at > ?",
                   {token_hash(reset_token), now_()})
                 .empty();
  });
  return valid;
}

SignIn Accounts::finish_reset(std::string_view reset_token, std::string_view password) {
  // Checked before the link is touched, so a refused password leaves it usable for another try.
  if (auto problem = password_problem(password); !problem.empty()) return failure(400, problem);
  // Saves the slow hash for a dead link. It decides nothing final, as the transaction below checks
  // again.
  if (!reset_valid(reset_token))
    return failure(400, "This reset link has expired or was already used.");
  const std::string hash = hash_password(password);
  // Set to failure beforehand, so that both early returns in the transaction leave the right
  // answer behind.
  SignIn result = failure(400, "This reset link has expired or was already used.");
  db_.transact([&](DbTransaction& tx) {
    const std::string key = token_hash(reset_token);
    const std::int64_t now = now_();
    const auto rows = tx.query(
        "SELECT account_id FROM password_resets WHERE token_hash = ? AND used_at IS NULL AND "
        "expires_at > ?",
        {key, now});
    if (rows.empty()) return;  // used by a racing request meanwhile
    const std::int64_t id = as_int(rows[0][0]);
    // The claim itself says whether it won: under read-committed isolation two requests may
    // both have read the link as unused, and only the one whose update changed a row may go on.
    if (tx.execute(
            "UPDATE password_resets SET used_at = ? WHERE token_hash = ? AND used_at IS NULL",
            {now, key}) != 1)
      return;
    tx.execute("UPDATE accounts SET password_hash = ? WHERE id = ?", {hash, id});
    // Whoever learnt the old password may hold a token made with it.
    tx.execute("DELETE FROM tokens WHERE account_id = ?", {id});
    // Success carries the account id but no token: the user signs in afresh with the new password.
    result = SignIn{};
    result.account.id = id;
  });
  // Done after the transaction has ended. If the map were purged first, a request arriving before
  // the delete took effect could read the old token from the store and remember it again.
  if (result.status == 200) forget_account(result.account.id);
  return result;
}

}  // namespace pellwyn::server
