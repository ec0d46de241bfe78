#pragma once
// The service's storage, as every backend offers it. The service keeps nothing that matters
// outside it, so several service processes may share one database.
//
// Contract for every backend:
// - Thread safety: a Database may be used from any number of threads at once. Each transaction
//   runs on the calling thread with a connection no other thread uses meanwhile (a backend may
//   serialise transactions; callers keep them short and never wait on the network inside one).
// - Transactions: transact() runs `work` inside one transaction; it commits when `work` returns
//   and rolls back when `work` throws (the exception then leaves transact()). A commit that
//   returns is durable: the answer to a client is sent only after it.
// - SQL: portable SQL only, with "?" for each bound parameter in order (a PostgreSQL backend
//   rewrites them to $1, $2, ...). Values are never spliced into SQL text. Column types are
//   BIGINT and TEXT.
// - Values: a parameter or a column is NULL (std::monostate), an integer (std::int64_t) or text
//   (std::string). A BIGINT column comes back as an integer, a TEXT column as text, NULL as
//   std::monostate, whatever the backend's own representation.
// - Errors: every failure throws DatabaseError; a unique-key violation has kind Conflict.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pellwyn::server {

using DbValue = std::variant<std::monostate, std::int64_t, std::string>;
using DbRow = std::vector<DbValue>;
using DbParams = std::vector<DbValue>;

class DatabaseError : public std::runtime_error {
 public:
  enum class Kind { Other, Conflict };
  explicit DatabaseError(const std::string& what, Kind kind = Kind::Other)
      : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class DbTransaction {
 public:
  virtual ~DbTransaction() = default;
  // Rows of a statement that returns rows.
  virtual std::vector<DbRow> query(std::string_view sql, const DbParams& params = {}) = 0;
  // Runs a statement; returns the number of rows it changed.
  virtual std::int64_t execute(std::string_view sql, const DbParams& params = {}) = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual void transact(const std::function<void(DbTransaction&)>& work) = 0;
  // "sqlite" or "postgresql", for the log.
  virtual std::string backend() const = 0;
};

// Helpers for reading columns: an integer column, 0 when NULL; a text column, "" when NULL.
std::int64_t as_int(const DbValue& value);
std::string as_text(const DbValue& value);

// The backend `url` names: "postgresql://..." (a libpq connection URI), otherwise
// SQLite in `data_dir` ("pellwyn-service.db", created when missing).
std::unique_ptr<Database> open_database(const std::string& url, const std::string& data_dir);

}  // namespace pellwyn::server
