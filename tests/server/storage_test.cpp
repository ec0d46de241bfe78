// The storage contract as the service relies on it, on the SQLite backend: migrations, values,
// transactions, conflicts, durability across reopening; and the accounts kept in it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/accounts.h"
#include "server/migrations.h"
#include "server/sqlite_database.h"
#include "temp_dir.h"

namespace pellwyn::server {
namespace {

using testing::TempDir;

// The expected count and version come from migrations() itself, so adding a migration needs no
// edit here. The list must not be empty, since back() is called on it.
TEST(Migrations, BringANewDatabaseToTheLatestVersionOnce) {
  TempDir dir;
  SqliteDatabase db(dir.path() / "a.db");
  EXPECT_EQ(schema_version(db), 0);
  EXPECT_EQ(migrate(db), static_cast<int>(migrations().size()));
  EXPECT_EQ(schema_version(db), migrations().back().version);
  EXPECT_EQ(migrate(db), 0) << "a second run changes nothing";
  // SQLite deletes the -wal file when the last connection closes cleanly, so this check has to run
  // while `db` is still open.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.db-wal")) << "WAL mode";
}

TEST(Migrations, RefuseADatabaseNewerThanTheProgram) {
  TempDir dir;
  SqliteDatabase db(dir.path() / "a.db");
  migrate(db);
  // The first migrate makes the table this insert writes to. Version 999 stands for a later
  // program's schema, so real migration numbers must stay below it.
  db.transact([](DbTransaction& tx) {
    tx.execute("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)",
               {std::int64_t{999}, std::int64_t{0}});
  });
  EXPECT_THROW(migrate(db), DatabaseError);
}

TEST(Database, ReturnsIntegersTextAndNullAsTheyWereStored) {
  TempDir dir;
  SqliteDatabase db(dir.path() / "a.db");
  db.transact([](DbTransaction& tx) {
    tx.execute("CREATE TABLE t (n BIGINT, s TEXT, z TEXT)");
    // 1 << 62 does not fit in 32 bits, so any narrowing on the way would show. The text is built
    // with its explicit length of 24 because a plain C string would stop at the zero byte, after
    // 22 characters.
    tx.execute("INSERT INTO t (n, s, z) VALUES (?, ?, ?)",
               {std::int64_t{1} << 62, std::string("it's; DROP TABLE t; --\0x", 24), DbValue{}});
  });
  std::vector<DbRow> rows;
  db.transact([&](DbTransaction& tx) { rows = tx.query("SELECT n, s, z FROM t"); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(rows[0][0]), std::int64_t{1} << 62);
  EXPECT_EQ(std::get<std::string>(rows[0][1]), std::string("it's; DROP TABLE t; --\0x", 24))
      << "bound as a value, embedded zero byte and all";
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[0][2]));
}

TEST(Database, RollsBackWhenTheWorkThrowsAndNamesConflicts) {
  TempDir dir;
  SqliteDatabase db(dir.path() / "a.db");
  db.transact([](DbTransaction& tx) { tx.execute("CREATE TABLE t (k TEXT PRIMARY KEY)"); });
  // The insert comes before the throw so that there is a row to undo.
  EXPECT_THROW(db.transact([](DbTransaction& tx) {
    tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("a")});
    throw std::runtime_error("changed my mind");
  }),
               std::runtime_error);
  // A plain EXPECT_THROW could not look at the error's kind, hence the try block. ADD_FAILURE
  // catches the case where the second insert goes through and the handler is never reached.
  try {
    db.transact([](DbTransaction& tx) {
      tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("b")});
      tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("b")});
    });
    ADD_FAILURE() << "a duplicate key must throw";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::Conflict);
  }
  // Starting at -1 keeps a query that never ran from passing as an empty table.
  std::int64_t count = -1;
  db.transact([&](DbTransaction& tx) { count = as_int(tx.query("SELECT COUNT(*) FROM t")[0][0]); });
  EXPECT_EQ(count, 0) << "neither transaction left a row";
  EXPECT_THROW(db.transact([](DbTransaction& tx) { tx.query("SELECT nonsense FROM nowhere"); }),
               DatabaseError);
}

// Members are destroyed in reverse order: the accounts go before the database they were built on,
// and the folder is removed last. Keep that order when adding fields.
struct AccountsTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<SqliteDatabase> db = std::make_unique<SqliteDatabase>(dir.path() / "a.db");
  // The clock handed to Accounts reads this field at each call, so a test moves time forward by
  // adding seconds to it.
  std::int64_t now = 1'800'000'000;
  std::unique_ptr<Accounts> accounts;
  void SetUp() override {
    migrate(*db);
    accounts = std::make_unique<Accounts>(*db, "pwa_", [this] { return now; });
  }
};

TEST_F(AccountsTest, SurviveReopeningTheDatabase) {
  const SignIn made = accounts->register_account("Keeper@Example.org", "correct horse");
  ASSERT_EQ(made.status, 200) << made.message;
  // The accounts are dropped first because they were built on the old database object. The new
  // connection opens before the assignment closes the old one, and no migration runs again, so the
  // schema must come from the file.
  accounts.reset();
  db = std::make_unique<SqliteDatabase>(dir.path() / "a.db");
  accounts = std::make_unique<Accounts>(*db, "pwa_", [this] { return now; });
  EXPECT_EQ(accounts->login("keeper@example.org", "correct horse").status, 200);
  const auto who = accounts->from_token(made.token);
  ASSERT_TRUE(who);
  EXPECT_EQ(who->email, "keeper@example.org");
  // The prefix marks a token in the clear, so finding it in this column would mean the token
  // itself had been stored.
  std::vector<DbRow> stored;
  db->transact([&](DbTransaction& tx) { stored = tx.query("SELECT token_hash FROM tokens"); });
  for (const DbRow& row : stored) EXPECT_EQ(as_text(row[0]).find("pwa_"), std::string::npos);
}

// Remembered look-ups save advice requests a trip to the store, and must not outlive what the
// store says: a reset here signs out at once, expiry still holds, and a reset by another process
// sharing the store is seen once the remembered look-up is older than its lifetime.
TEST_F(AccountsTest, RememberedTokensStillEndWithAResetOrExpiry) {
  accounts->remember_tokens(std::chrono::seconds(600));
  const std::string a = accounts->register_account("a@example.org", "correct horse").token;
  const std::string b = accounts->register_account("b@example.org", "correct horse").token;
  // These first look-ups put both tokens in memory; without them the checks after the reset would
  // not exercise remembered entries.
  ASSERT_TRUE(accounts->from_token(a));
  ASSERT_TRUE(accounts->from_token(b));
  const auto link = accounts->start_reset("a@example.org");
  ASSERT_TRUE(link);
  ASSERT_EQ(accounts->finish_reset(*link, "battery staple").status, 200);
  EXPECT_FALSE(accounts->from_token(a)) << "a reset signs the remembered token out at once";
  EXPECT_TRUE(accounts->from_token(b)) << "another account's token is untouched";
  now += TOKEN_TTL_SECONDS + 1;
  EXPECT_FALSE(accounts->from_token(b)) << "a remembered token still expires";

  // Another process (its own connection and memory) resets; this one sees it after a second.
  const std::string c = accounts->register_account("c@example.org", "correct horse").token;
  accounts->remember_tokens(std::chrono::seconds(1));
  ASSERT_TRUE(accounts->from_token(c));
  // A second Accounts on its own connection shares only the file, so its reset cannot clear what
  // the first one remembers.
  SqliteDatabase second_db(dir.path() / "a.db");
  Accounts other(second_db, "pwa_", [this] { return now; });
  const auto other_link = other.start_reset("c@example.org");
  ASSERT_TRUE(other_link);
  ASSERT_EQ(other.finish_reset(*other_link, "battery staple").status, 200);
  // `now` stands still here, so the remembered look-up has to age in real time. The loop ends as
  // soon as the token is refused; 30 seconds is only the limit for a slow machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (accounts->from_token(c) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(accounts->from_token(c));
}

// Each use renews a token: `kept` is used on days 80, 160, 240 and 320, never more than 80 days
// apart. `idle` is deliberately not looked up inside the loop, since that would renew it too.
TEST_F(AccountsTest, TokensExpireAfterNinetyDaysUnused) {
  const std::string kept = accounts->register_account("a@example.org", "correct horse").token;
  const std::string idle = accounts->login("a@example.org", "correct horse").token;
  for (int day = 0; day < 4; ++day) {
    now += 80LL * 24 * 3600;  // 320 days in all, used every 80
    EXPECT_TRUE(accounts->from_token(kept)) << "used within 90 days, day " << day;
  }
  EXPECT_FALSE(accounts->from_token(idle));
  EXPECT_FALSE(accounts->from_token("pwa_nothing"));
  EXPECT_FALSE(accounts->from_token("something else"));
}

TEST_F(AccountsTest, ResetLinksWorkOnceWithinAnHourAndSignOutOldTokens) {
  const std::string old = accounts->register_account("a@example.org", "correct horse").token;
  const auto link = accounts->start_reset(" A@example.org");
  ASSERT_TRUE(link);
  EXPECT_FALSE(accounts->start_reset("nobody@example.org"));
  // The order matters: a refused password must leave the link usable, which the next line proves
  // with the same link.
  EXPECT_EQ(accounts->finish_reset(*link, "short").status, 400);
  EXPECT_EQ(accounts->finish_reset(*link, "battery staple").status, 200);
  EXPECT_EQ(accounts->finish_reset(*link, "another one").status, 400) << "used once";
  EXPECT_FALSE(accounts->from_token(old));
  EXPECT_EQ(accounts->login("a@example.org", "battery staple").status, 200);
  EXPECT_EQ(accounts->login("a@example.org", "correct horse").status, 401);

  const auto late = accounts->start_reset("a@example.org");
  now += RESET_TTL_SECONDS + 1;
  // One second past the lifetime, both the check and the reset itself must refuse, so finishing
  // does not depend on the caller having checked first.
  EXPECT_FALSE(accounts->reset_valid(*late));
  EXPECT_EQ(accounts->finish_reset(*late, "battery staple 2").status, 400);
}

}  // namespace
}  // namespace pellwyn::server
