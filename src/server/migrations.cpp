/*
 * Keeps the schema as an ordered list of SQL steps and brings a database up to the last of them.
 * migrate() first calls schema_version(), which also creates the bookkeeping table that the later
 * check and insert rely on. It then walks the list and runs each step above the recorded version
 * in a transaction that writes the step's own row too, so the tables and the record of them change
 * together.
 */
#include "server/migrations.h"

#include <chrono>

namespace pellwyn::server {

// A new step goes at the end with a higher number. Editing a step that a database has already
// recorded does not change that database, since migrate() skips it by number.
const std::vector<Migration>& migrations() {
  // Ids are random 63-bit numbers made by the service, so no backend's own sequence is needed.
  // Times are Unix seconds.
  static const std::vector<Migration> steps = {
      {1,
       {"CREATE TABLE accounts (id BIGINT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
        "name TEXT NOT NULL, password_hash TEXT NOT NULL, created_at BIGINT NOT NULL)",
        "CREATE TABLE tokens (token_hash TEXT PRIMARY KEY, "
        "account_id BIGINT NOT NULL REFERENCES accounts(id), created_at BIGINT NOT NULL, "
        "last_used_at BIGINT NOT NULL)",
        "CREATE INDEX tokens_account ON tokens (account_id)",
        "CREATE TABLE password_resets (token_hash TEXT PRIMARY KEY, "
        "account_id BIGINT NOT NULL REFERENCES accounts(id), expires_at BIGINT NOT NULL, "
        "used_at BIGINT)",
        "CREATE TABLE telemetry_batches (id BIGINT PRIMARY KEY, account_id BIGINT NOT NULL, "
        "session_id TEXT NOT NULL, app_version TEXT NOT NULL, received_at BIGINT NOT NULL, "
        "event_count BIGINT NOT NULL, events TEXT NOT NULL)",
        "CREATE TABLE releases (id BIGINT PRIMARY KEY, platform TEXT NOT NULL, arch TEXT NOT NULL, "
        "version TEXT NOT NULL, url TEXT NOT NULL, notes TEXT NOT NULL, mandatory BIGINT NOT NULL, "
        "created_at BIGINT NOT NULL)"}},
  };
  return steps;
}

int schema_version(Database& db) {
  int version = 0;
  db.transact([&](DbTransaction& tx) {
    tx.execute(
        "CREATE TABLE IF NOT EXISTS schema_version (version BIGINT PRIMARY KEY, "
        "applied_at BIGINT NOT NULL)");
    // MAX over an empty table still yields one row, holding NULL, so a new database also passes
    // through as_int here.
    const auto rows = tx.query("SELECT MAX(version) FROM schema_version");
    if (!rows.empty()) version = static_cast<int>(as_int(rows[0][0]));
  });
  return version;
}

int migrate(Database& db) {
  const int have = schema_version(db);
  // The last step is taken as the newest, which holds only while the list is in ascending order.
  const int known = migrations().empty() ? 0 : migrations().back().version;
  if (have > known)
    throw DatabaseError("the database is at schema version " + std::to_string(have) +
                        ", newer than this program (" + std::to_string(known) + ")");
  int applied = 0;
  for (const Migration& step : migrations()) {
    if (step.version <= have) continue;
    db.transact([&](DbTransaction& tx) {
      // Another process may have applied it meanwhile: the check and the step share a transaction.
      const auto rows = tx.query("SELECT version FROM schema_version WHERE version = ?",
                                 {std::int64_t{step.version}});
      // This leaves only the lambda: the step is not counted in the result, and the loop goes on
      // to the next one.
      if (!rows.empty()) return;
      for (const std::string& sql : step.statements) tx.execute(sql);
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      tx.execute("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)",
                 {std::int64_t{step.version}, std::int64_t{now}});
      ++applied;
    });
  }
  return applied;
}

}  // namespace pellwyn::server
