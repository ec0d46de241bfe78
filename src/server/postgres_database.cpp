#include "server/postgres_database.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <optional>

namespace pellwyn::server {

namespace {

// Type oids of the built-in types read back as integers (pg_type.h).
constexpr Oid BOOL_OID = 16;
constexpr Oid INT8_OID = 20;
constexpr Oid INT2_OID = 21;
constexpr Oid INT4_OID = 23;
constexpr Oid NUMERIC_OID = 1700;

// Every process of the service takes this transaction-level advisory lock before it touches the
// schema, so two processes starting at once migrate one after the other instead of both finding
// a step missing and both applying it.
constexpr long long SCHEMA_LOCK_KEY = 0x50656c6c77796eLL;

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// DDL, or a statement on the table that records which steps were applied.
bool touches_schema(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t' || sql[i] == '('))
    ++i;
  std::size_t end = i;
  while (end < sql.size() && is_word_char(sql[end])) ++end;
  const std::string first = lower(sql.substr(i, end - i));
  if (first == "create" || first == "alter" || first == "drop") return true;
  return lower(sql).find("schema_version") != std::string::npos;
}

std::optional<std::int64_t> parse_integer(const char* text, int length) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text, text + length, value);
  if (ec != std::errc() || end != text + length) return std::nullopt;
  return value;
}

DbValue column_value(const PGresult* result, int row, int column) {
  if (PQgetisnull(result, row, column)) return std::monostate{};
  const char* text = PQgetvalue(result, row, column);
  const int length = PQgetlength(result, row, column);
  switch (PQftype(result, column)) {
    case BOOL_OID:
      return std::int64_t{text[0] == 't' ? 1 : 0};
    case INT8_OID:
    case INT2_OID:
    case INT4_OID:
    case NUMERIC_OID:  // SUM() of BIGINT: whole numbers stay integers
      if (const auto n = parse_integer(text, length)) return *n;
      break;
    default:
      break;
  }
  return std::string(text, static_cast<std::size_t>(length));
}

// "user@host:port/dbname" from a connection URI, leaving out the password.
std::string describe(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (!options) {
    const std::string why = trimmed(error);
    PQfreemem(error);
    throw DatabaseError("invalid PostgreSQL address: " + why);
  }
  std::string user, host, port, dbname;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val) continue;
    if (std::strcmp(o->keyword, "user") == 0) user = o->val;
    if (std::strcmp(o->keyword, "host") == 0 && host.empty()) host = o->val;
    if (std::strcmp(o->keyword, "hostaddr") == 0) host = o->val;
    if (std::strcmp(o->keyword, "port") == 0) port = o->val;
    if (std::strcmp(o->keyword, "dbname") == 0) dbname = o->val;
  }
  PQconninfoFree(options);
  return (user.empty() ? "" : user + "@") + (host.empty() ? "localhost" : host) +
         (port.empty() ? "" : ":" + port) + "/" + dbname;
}

}  // namespace

std::string number_placeholders(std::string_view sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 16);
  count = 0;
  std::size_t i = 0;
  // Copies sql[i] up to and including the first `close` after `from`; a doubled close character
  // ('it''s') stays inside.
  const auto copy_quoted = [&](char close, bool backslash_escapes) {
    out += sql[i++];
    while (i < sql.size()) {
      const char c = sql[i++];
      out += c;
      if (backslash_escapes && c == '\\' && i < sql.size()) {
        out += sql[i++];
      } else if (c == close) {
        if (i < sql.size() && sql[i] == close) {
          out += sql[i++];
          continue;
        }
        return;
      }
    }
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      const bool escaped =
          i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !is_word_char(sql[i - 2]));
      copy_quoted('\'', escaped);
    } else if (c == '"') {
      copy_quoted('"', false);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const std::size_t end = sql.find('\n', i);
      const std::size_t stop = end == std::string_view::npos ? sql.size() : end;
      out.append(sql.substr(i, stop - i));
      i = stop;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 2;
      out.append(sql.substr(i, stop - i));
      i = stop;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++count);
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

struct PostgresDatabase::Connection : DbTransaction {
  PGconn* conn = nullptr;
  bool schema_locked = false;  // this transaction holds the schema lock

  ~Connection() override {
    if (conn) PQfinish(conn);
  }

  bool usable() const { return conn && PQstatus(conn) == CONNECTION_OK; }

  // Runs one statement; the caller owns the result. Throws DatabaseError on any failure, of kind
  // Conflict for a unique-key violation.
  PGresult* run(std::string_view sql, const DbParams& params) {
    if (!schema_locked && touches_schema(sql)) {
      schema_locked = true;
      PQclear(run("SELECT pg_advisory_xact_lock(" + std::to_string(SCHEMA_LOCK_KEY) + ")", {}));
    }
    int placeholders = 0;
    const std::string text = number_placeholders(sql, placeholders);
    if (static_cast<std::size_t>(placeholders) != params.size())
      throw DatabaseError("the statement has " + std::to_string(placeholders) +
                          " placeholders for " + std::to_string(params.size()) +
                          " values: " + std::string(sql));
    std::vector<std::string> numbers(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<Oid> types(params.size(), 0);  // 0: the server infers text's type from its use
    for (std::size_t k = 0; k < params.size(); ++k) {
      if (const auto* n = std::get_if<std::int64_t>(&params[k])) {
        numbers[k] = std::to_string(*n);
        values[k] = numbers[k].c_str();
        types[k] = INT8_OID;
      } else if (const auto* s = std::get_if<std::string>(&params[k])) {
        // libpq sends text values up to their first zero byte: refuse rather than cut.
        if (s->find('\0') != std::string::npos)
          throw DatabaseError("a text value holds a zero byte, which PostgreSQL cannot store");
        values[k] = s->c_str();
      }
    }
    PGresult* result = PQexecParams(conn, text.c_str(), static_cast<int>(params.size()),
                                    types.data(), values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const bool conflict = state && std::strcmp(state, "23505") == 0;
    const std::string why = trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
    PQclear(result);
    throw DatabaseError(why.empty() ? trimmed(PQerrorMessage(conn)) : why,
                        conflict ? DatabaseError::Kind::Conflict : DatabaseError::Kind::Other);
  }

  std::vector<DbRow> query(std::string_view sql, const DbParams& params) override {
    PGresult* result = run(sql, params);
    std::vector<DbRow> rows;
    const int n = PQntuples(result), columns = PQnfields(result);
    rows.reserve(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
      DbRow row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) row.push_back(column_value(result, r, c));
      rows.push_back(std::move(row));
    }
    PQclear(result);
    return rows;
  }

  std::int64_t execute(std::string_view sql, const DbParams& params) override {
    PGresult* result = run(sql, params);
    const char* tuples = PQcmdTuples(result);
    const auto changed = parse_integer(tuples, static_cast<int>(std::strlen(tuples)));
    PQclear(result);
    return changed.value_or(0);
  }

  void begin() {
    schema_locked = false;
    PQclear(run("BEGIN", {}));
  }

  void commit() {
    PGresult* result = run("COMMIT", {});
    // A transaction that already failed answers COMMIT with ROLLBACK, not an error.
    const bool committed = std::strcmp(PQcmdStatus(result), "COMMIT") == 0;
    PQclear(result);
    if (!committed) throw DatabaseError("the transaction was rolled back after an earlier error");
  }

  void rollback_quietly() noexcept {
    if (!usable() || PQtransactionStatus(conn) == PQTRANS_IDLE) return;
    PQclear(PQexec(conn, "ROLLBACK"));
  }
};

PostgresDatabase::PostgresDatabase(std::string url, std::size_t max_connections)
    : url_(std::move(url)), where_(describe(url_)), max_connections_(max_connections) {
  if (max_connections_ == 0) max_connections_ = 1;
  give_back(borrow());
}

PostgresDatabase::~PostgresDatabase() = default;

std::unique_ptr<PostgresDatabase::Connection> PostgresDatabase::borrow() {
  {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return !idle_.empty() || open_ < max_connections_; });
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    ++open_;
  }
  auto c = std::make_unique<Connection>();
  // Defaults first: the address may set its own time-out; the encoding is ours to choose.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                        nullptr};
  const char* values[] = {"10", "pellwyn-service", url_.c_str(), "UTF8", nullptr};
  c->conn = PQconnectdbParams(keys, values, 1);
  if (!c->usable()) {
    const std::string why =
        c->conn ? trimmed(PQerrorMessage(c->conn)) : std::string("out of memory");
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    returned_.notify_one();
    throw DatabaseError("cannot connect to PostgreSQL at " + where_ + ": " + why);
  }
  // The server's notices ("relation already exists, skipping") are not ours to print.
  PQsetNoticeProcessor(
      c->conn, [](void*, const char*) {}, nullptr);
  return c;
}

void PostgresDatabase::give_back(std::unique_ptr<Connection> connection) {
  const bool reusable =
      connection->usable() && PQtransactionStatus(connection->conn) == PQTRANS_IDLE;
  {
    std::lock_guard lock(mutex_);
    if (reusable)
      idle_.push_back(std::move(connection));
    else
      --open_;  // dropped by the server, or left mid-transaction: a new one replaces it
  }
  returned_.notify_one();
}

std::unique_ptr<PostgresDatabase::Connection> PostgresDatabase::borrow_in_transaction() {
  // Pooled connections the server closed while they were idle (a restart, an idle time-out)
  // fail at BEGIN, before anything was done: they are replaced rather than failing the caller.
  for (std::size_t tries = 0;; ++tries) {
    auto c = borrow();
    try {
      c->begin();
      return c;
    } catch (const DatabaseError&) {
      const bool dropped = !c->usable();
      give_back(std::move(c));
      if (!dropped || tries >= max_connections_) throw;
    }
  }
}

void PostgresDatabase::transact(const std::function<void(DbTransaction&)>& work) {
  auto c = borrow_in_transaction();
  try {
    work(*c);
    c->commit();
  } catch (...) {
    c->rollback_quietly();
    give_back(std::move(c));
    throw;
  }
  give_back(std::move(c));
}

}  // namespace pellwyn::server
