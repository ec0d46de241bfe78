/*
 * Runs each transaction on a single SQLite connection. transact locks the connection, opens a
 * transaction and hands the Connection to the work function as its DbTransaction; query and
 * execute then both go through prepare, which reuses one compiled statement per SQL text. A
 * failure surfaces as a DatabaseError, which makes transact roll back and pass the error on. The
 * mutex is not recursive, so work must not call transact on the same database.
 */
#include "server/sqlite_database.h"

#include <sqlite3.h>

#include <string>
#include <unordered_map>

namespace pellwyn::server {

// Text is read as far as it is a number: "12ab" gives 12, while "ab", a value out of range and
// null give 0.
std::int64_t as_int(const DbValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* s = std::get_if<std::string>(&value)) {
    try {
      return std::stoll(*s);
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::string as_text(const DbValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  return {};
}

struct SqliteDatabase::Connection : DbTransaction {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements;

  ~Connection() override {
    // Statements go first, because sqlite3_close refuses to close a connection that still has
    // unfinalised ones.
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    if (db) sqlite3_close(db);
  }

  [[noreturn]] void fail(const std::string& what, int code) {
    // The extended code tells a duplicate key from other constraint failures, such as a foreign
    // key, which the plain code lumps together. It describes the latest call on db, so call fail
    // before making another one.
    const int extended = sqlite3_extended_errcode(db);
    const bool conflict =
        extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY;
    (void)code;
    throw DatabaseError(what + ": " + sqlite3_errmsg(db),
                        conflict ? DatabaseError::Kind::Conflict : DatabaseError::Kind::Other);
  }

  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "unknown error";
      sqlite3_free(message);
      throw DatabaseError(std::string(sql) + ": " + text);
    }
  }

  sqlite3_stmt* prepare(std::string_view sql, const DbParams& params) {
    auto it = statements.find(std::string(sql));
    if (it == statements.end()) {
      sqlite3_stmt* stmt = nullptr;
      const int rc =
          sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
      if (rc != SQLITE_OK) fail("prepare", rc);
      it = statements.emplace(std::string(sql), stmt).first;
    }
    sqlite3_stmt* stmt = it->second;
    // A statement that has been stepped rejects new bindings until it is reset. Resetting keeps
    // the old values, so they are cleared too; a parameter left out is then null instead of one
    // from an earlier call.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1, so params[0] binds to the first placeholder.
      const int at = static_cast<int>(i + 1);
      int rc = SQLITE_OK;
      if (const auto* n = std::get_if<std::int64_t>(&params[i]))
        rc = sqlite3_bind_int64(stmt, at, *n);
      else if (const auto* s = std::get_if<std::string>(&params[i]))
        rc = sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      else
        rc = sqlite3_bind_null(stmt, at);
      if (rc != SQLITE_OK) fail("bind", rc);
    }
    return stmt;
  }

  std::vector<DbRow> query(std::string_view sql, const DbParams& params) override {
    sqlite3_stmt* stmt = prepare(sql, params);
    std::vector<DbRow> rows;
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(stmt);
        fail("query", rc);
      }
      DbRow row;
      const int n = sqlite3_column_count(stmt);
      for (int c = 0; c < n; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_NULL:
            row.emplace_back(std::monostate{});
            break;
          case SQLITE_INTEGER:
            row.emplace_back(std::int64_t{sqlite3_column_int64(stmt, c)});
            break;
          default: {
            // Reals and blobs also land here and come back as text, so 1.5 becomes "1.5". The text
            // is fetched before its byte count, since the fetch may convert the value and change
            // its length.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            row.emplace_back(std::string(text ? text : "",
                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
          }
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(stmt);
    return rows;
  }

  std::int64_t execute(std::string_view sql, const DbParams& params) override {
    sqlite3_stmt* stmt = prepare(sql, params);
    int rc;
    // Rows, as from a RETURNING clause, are stepped over and dropped, so that the statement runs
    // to its end.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      sqlite3_reset(stmt);
      fail("execute", rc);
    }
    sqlite3_reset(stmt);
    return sqlite3_changes(db);
  }
};

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file)
    : connection_(std::make_unique<Connection>()) {
  // SQLite can hand back a handle even when opening fails; connection_ already owns it, so the
  // throw below still closes it.
  const int rc =
      sqlite3_open_v2(file.c_str(), &connection_->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string why = connection_->db ? sqlite3_errmsg(connection_->db) : "out of memory";
    throw DatabaseError("cannot open " + file.string() + ": " + why);
  }
  sqlite3_busy_timeout(connection_->db, 5000);
  connection_->exec("PRAGMA journal_mode=WAL");
  connection_->exec("PRAGMA synchronous=FULL");
  connection_->exec("PRAGMA foreign_keys=ON");
}

SqliteDatabase::~SqliteDatabase() = default;

void SqliteDatabase::transact(const std::function<void(DbTransaction&)>& work) {
  std::lock_guard lock(mutex_);
  Connection& c = *connection_;
  // IMMEDIATE takes the write lock at the start, so work that reads and then writes cannot fail
  // halfway while upgrading its lock.
  c.exec("BEGIN IMMEDIATE");
  try {
    work(c);
  } catch (...) {
    try {
      c.exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
  try {
    c.exec("COMMIT");
  } catch (...) {
    // A failed COMMIT can leave the transaction open, and the next BEGIN on this connection would
    // then fail.
    try {
      c.exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

}  // namespace pellwyn::server
