/*
 * Picks the storage backend from the address: a PostgreSQL URI, or SQLite for an empty or
 * "sqlite:" one.
 */
#include "server/database.h"

#include <filesystem>

#include "server/postgres_database.h"
#include "server/sqlite_database.h"

namespace pellwyn::server {

std::unique_ptr<Database> open_database(const std::string& url, const std::string& data_dir) {
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
    return std::make_unique<PostgresDatabase>(url);
  if (!url.empty() && url.rfind("sqlite:", 0) != 0)
    throw DatabaseError("unknown database address (use postgresql://... or leave it out)");
  // The error_code form keeps a failure from leaving as filesystem_error, so callers see
  // DatabaseError; a directory that already exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) throw DatabaseError("cannot create " + data_dir + ": " + ec.message());
  return std::make_unique<SqliteDatabase>(std::filesystem::path(data_dir) / "pellwyn-service.db");
}

}  // namespace pellwyn::server
