#pragma once
// PostgreSQL behind the Database interface, through libpq. Several service processes may share
// one server, so everything that matters is decided by the server: uniqueness, transaction
// boundaries, and the order in which two processes change the schema.
//
// Connections are pooled: a transaction borrows one for its whole length and gives it back when it
// ends, so threads never share a connection. A connection the server dropped is discarded and the
// next transaction opens a new one.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/database.h"

namespace pellwyn::server {

// "?" placeholders to "$1", "$2", ... in order, leaving string literals, quoted identifiers and
// comments alone. `count` receives the number of placeholders.
std::string number_placeholders(std::string_view sql, int& count);

class PostgresDatabase : public Database {
 public:
  // `url` is a libpq connection URI ("postgresql://user@host:port/db?..."). Opens one connection
  // at once, so an unreachable server is reported here: throws DatabaseError naming the server
  // (never the password) and libpq's reason.
  explicit PostgresDatabase(std::string url, std::size_t max_connections = 8);
  ~PostgresDatabase() override;

  void transact(const std::function<void(DbTransaction&)>& work) override;
  std::string backend() const override { return "postgresql"; }

  // Where the database is, without credentials: "host:port/dbname".
  const std::string& where() const { return where_; }

 private:
  struct Connection;
  std::unique_ptr<Connection> borrow();
  // A connection with a transaction begun.
  std::unique_ptr<Connection> borrow_in_transaction();
  void give_back(std::unique_ptr<Connection> connection);

  std::string url_;
  std::string where_;
  std::size_t max_connections_;

  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;  // idle and borrowed
};

}  // namespace pellwyn::server
