#pragma once
// The schema, as numbered steps. A database records the steps it has had in "schema_version";
// migrate() applies the missing ones in order, each in its own transaction, so a database of
// any earlier version (or a new one) ends up current, and running it twice changes nothing.
#include <string>
#include <vector>

#include "server/database.h"

namespace pellwyn::server {

struct Migration {
  int version;
  std::vector<std::string> statements;
};

const std::vector<Migration>& migrations();

// Applies the missing steps; returns how many were applied. Throws DatabaseError, and refuses a
// database newer than this program (a step it does not know).
int migrate(Database& db);
// The highest step applied, 0 for a new database.
int schema_version(Database& db);

}  // namespace pellwyn::server
