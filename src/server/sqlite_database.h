#pragma once
// SQLite behind the Database interface: one connection in WAL mode with full sync, so that a
// commit survives the process being killed and the machine losing power. Transactions are
// serialised on the one connection; prepared statements are kept per SQL text.
#include <filesystem>
#include <memory>
#include <mutex>

#include "server/database.h"

namespace pellwyn::server {

class SqliteDatabase : public Database {
 public:
  // Opens or creates the file; throws DatabaseError.
  explicit SqliteDatabase(const std::filesystem::path& file);
  ~SqliteDatabase() override;

  void transact(const std::function<void(DbTransaction&)>& work) override;
  std::string backend() const override { return "sqlite"; }

 private:
  struct Connection;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace pellwyn::server
