// The storage contract on every backend (SQLite, and PostgreSQL when a test server is at hand):
// values, placeholders, migrations, conflicts, rollback, concurrent transactions from several
// handles on one store (as several service processes share one database), and the service's own
// accounts, tokens, telemetry and releases kept in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <thread>

#include "server/accounts.h"
#include "server/database.h"
#include "server/http.h"
#include "server/migrations.h"
#include "server/postgres_database.h"
#include "server/releases.h"
#include "server/service.h"
#include "server/sqlite_database.h"

namespace pellwyn::server {
namespace {

std::string read_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The test server's address: PELLWYN_TEST_POSTGRES_URL, else the "url" file the cluster script
// wrote into PELLWYN_TEST_POSTGRES_STATE. Empty, with `why` set, when there is none.
std::string postgres_url(std::string& why) {
  if (const char* url = std::getenv("PELLWYN_TEST_POSTGRES_URL"); url && *url) return url;
  const char* state = std::getenv("PELLWYN_TEST_POSTGRES_STATE");
  if (!state || !*state) {
    why =
        "no PostgreSQL test server: set PELLWYN_TEST_POSTGRES_URL, or run through ctest, which "
        "starts one with scripts/postgres-test-cluster";
    return {};
  }
  const std::string url = read_line(std::filesystem::path(state) / "url");
  if (url.empty()) {
    why = read_line(std::filesystem::path(state) / "unavailable");
    if (why.empty()) why = std::string("the test cluster did not start (no url in ") + state + ")";
  }
  return url;
}

// One empty store per test: a SQLite file in a temporary folder, or a PostgreSQL schema of its
// own (dropped afterwards) that every connection of the test uses.
class Store {
 public:
  virtual ~Store() = default;
  // Another handle on the same store, as a second service process would open it.
  virtual std::unique_ptr<Database> open() = 0;
};

class SqliteStore : public Store {
 public:
  SqliteStore() {
    char pattern[] = "/tmp/pellwyn-storage-XXXXXX";
    if (const char* p = ::mkdtemp(pattern)) dir_ = p;
  }
  ~SqliteStore() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::unique_ptr<Database> open() override { return open_database("", dir_.string()); }

 private:
  std::filesystem::path dir_;
};

class PostgresStore : public Store {
 public:
  explicit PostgresStore(const std::string& url) : admin_(url, 1) {
    static std::atomic<int> counter{0};
    schema_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
              std::to_string(std::random_device{}() % 100000);
    admin_.transact([&](DbTransaction& tx) { tx.execute("CREATE SCHEMA " + schema_); });
    url_ = url + (url.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
           schema_;
  }
  ~PostgresStore() override {
    try {
      admin_.transact(
          [&](DbTransaction& tx) { tx.execute("DROP SCHEMA " + schema_ + " CASCADE"); });
    } catch (const std::exception& e) {
      ADD_FAILURE() << "dropping " << schema_ << ": " << e.what();
    }
  }
  std::unique_ptr<Database> open() override { return open_database(url_, "/nonexistent"); }
  const std::string& url() const { return url_; }

 private:
  PostgresDatabase admin_;
  std::string schema_, url_;
};

class StorageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      store_ = std::make_unique<SqliteStore>();
    } else {
      std::string why;
      const std::string url = postgres_url(why);
      if (url.empty()) GTEST_SKIP() << why;
      store_ = std::make_unique<PostgresStore>(url);
    }
    db_ = store_->open();
  }
  void TearDown() override {
    db_.reset();
    store_.reset();
  }

  std::int64_t count(const std::string& table) {
    std::int64_t n = -1;
    db_->transact([&](DbTransaction& tx) {
      const auto rows = tx.query("SELECT COUNT(*) FROM " + table);
      n = std::get<std::int64_t>(rows.at(0).at(0));
    });
    return n;
  }

  std::unique_ptr<Store> store_;
  std::unique_ptr<Database> db_;
};

std::string backend_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values("sqlite", "postgresql"),
                         backend_name);

TEST_P(StorageTest, OpensTheBackendItsAddressNames) { EXPECT_EQ(db_->backend(), GetParam()); }

TEST_P(StorageTest, ReturnsBoundValuesWithTheirTypes) {
  constexpr auto big = std::numeric_limits<std::int64_t>::max();
  constexpr auto small = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::string> texts = {"", "it's; DROP TABLE t; --", "a ? b $1 '?'",
                                          "\"quoted\" \\ backslash", "Æther · “curly” 日本"};
  db_->transact([&](DbTransaction& tx) {
    tx.execute("CREATE TABLE t (k BIGINT PRIMARY KEY, n BIGINT, s TEXT)");
    std::int64_t k = 0;
    for (const std::string& s : texts)
      tx.execute("INSERT INTO t (k, n, s) VALUES (?, ?, ?)", {++k, big, s});
    tx.execute("INSERT INTO t (k, n, s) VALUES (?, ?, ?)", {std::int64_t{100}, small, DbValue{}});
  });
  std::vector<DbRow> rows;
  db_->transact([&](DbTransaction& tx) { rows = tx.query("SELECT k, n, s FROM t ORDER BY k"); });
  ASSERT_EQ(rows.size(), texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(std::get<std::int64_t>(rows[i][0]), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(std::get<std::int64_t>(rows[i][1]), big);
    EXPECT_EQ(std::get<std::string>(rows[i][2]), texts[i]) << "stored as a value, not as SQL";
  }
  EXPECT_EQ(std::get<std::int64_t>(rows.back()[1]), small);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows.back()[2])) << "NULL is not \"\"";

  // Aggregates come back as integers too, and a "?" inside a literal is not a placeholder.
  db_->transact([&](DbTransaction& tx) {
    const auto agg =
        tx.query("SELECT COUNT(*), SUM(k), MAX(k), '?', ? FROM t WHERE n = ? AND s <> 'x?'",
                 {std::string("bound"), big});
    ASSERT_EQ(agg.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(agg[0][0]), 5);
    EXPECT_EQ(std::get<std::int64_t>(agg[0][1]), 15);
    EXPECT_EQ(std::get<std::int64_t>(agg[0][2]), 5);
    EXPECT_EQ(std::get<std::string>(agg[0][3]), "?");
    EXPECT_EQ(std::get<std::string>(agg[0][4]), "bound");
    const auto none = tx.query("SELECT MAX(k) FROM t WHERE k < ?", {std::int64_t{0}});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(none.at(0).at(0)));
    EXPECT_EQ(tx.execute("UPDATE t SET n = ? WHERE k <= ?", {std::int64_t{7}, std::int64_t{3}}), 3)
        << "execute counts the rows it changed";
  });
}

TEST_P(StorageTest, MigratesAnEmptyStoreOnceAndRefusesANewerOne) {
  EXPECT_EQ(schema_version(*db_), 0);
  EXPECT_EQ(migrate(*db_), static_cast<int>(migrations().size()));
  EXPECT_EQ(schema_version(*db_), migrations().back().version);
  EXPECT_EQ(migrate(*db_), 0) << "a second run changes nothing";
  for (const char* table :
       {"accounts", "tokens", "password_resets", "telemetry_batches", "releases"})
    EXPECT_EQ(count(table), 0) << table;
  db_->transact([](DbTransaction& tx) {
    tx.execute("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)",
               {std::int64_t{9999}, std::int64_t{0}});
  });
  EXPECT_THROW(migrate(*db_), DatabaseError);
}

TEST_P(StorageTest, ProcessesStartingAtOnceMigrateOnce) {
  // Each thread is a service process of its own: its own handle, its own connections.
  constexpr int PROCESSES = 4;
  std::vector<std::unique_ptr<Database>> handles;
  for (int i = 0; i < PROCESSES; ++i) handles.push_back(store_->open());
  std::atomic<int> applied{0};
  std::vector<std::string> errors(PROCESSES);
  std::vector<std::thread> threads;
  for (int i = 0; i < PROCESSES; ++i)
    threads.emplace_back([&, i] {
      try {
        applied += migrate(*handles[i]);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(applied.load(), static_cast<int>(migrations().size())) << "each step applied once";
  EXPECT_EQ(count("schema_version"), static_cast<std::int64_t>(migrations().size()));
}

TEST_P(StorageTest, RollsBackWhenTheWorkThrowsAndNamesConflicts) {
  struct ChangedMind : std::runtime_error {
    ChangedMind() : std::runtime_error("changed my mind") {}
  };
  db_->transact([](DbTransaction& tx) { tx.execute("CREATE TABLE t (k TEXT PRIMARY KEY)"); });
  EXPECT_THROW(db_->transact([](DbTransaction& tx) {
    tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("a")});
    throw ChangedMind();
  }),
               ChangedMind)
      << "the work's own exception leaves transact()";
  db_->transact(
      [](DbTransaction& tx) { tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("b")}); });

  const auto kind_of = [&](const std::function<void(DbTransaction&)>& work) {
    try {
      db_->transact(work);
    } catch (const DatabaseError& e) {
      return e.kind() == DatabaseError::Kind::Conflict ? "conflict" : "other";
    }
    return "none";
  };
  EXPECT_STREQ(kind_of([](DbTransaction& tx) {
                 tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("c")});
                 tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("b")});
               }),
               "conflict");
  EXPECT_STREQ(kind_of([](DbTransaction& tx) { tx.query("SELECT nonsense FROM nowhere"); }),
               "other");
  EXPECT_EQ(count("t"), 1) << "only \"b\" was committed";
  // Failed transactions leave the handle usable.
  db_->transact(
      [](DbTransaction& tx) { tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("d")}); });
  EXPECT_EQ(count("t"), 2);
}

TEST_P(StorageTest, ConcurrentTransactionsFromSeveralHandlesAllCommit) {
  db_->transact([](DbTransaction& tx) {
    tx.execute("CREATE TABLE counter (id BIGINT PRIMARY KEY, n BIGINT NOT NULL)");
    tx.execute("CREATE TABLE seen (k TEXT PRIMARY KEY, by_thread BIGINT NOT NULL)");
    tx.execute("INSERT INTO counter (id, n) VALUES (1, 0)");
  });
  constexpr int THREADS = 8, EACH = 20;
  auto second = store_->open();
  std::atomic<int> conflicts{0}, wins{0};
  std::vector<std::string> errors(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      Database& db = t % 2 ? *second : *db_;
      try {
        for (int i = 0; i < EACH; ++i)
          db.transact([&](DbTransaction& tx) {
            tx.execute("UPDATE counter SET n = n + 1 WHERE id = 1");
            tx.execute("INSERT INTO seen (k, by_thread) VALUES (?, ?)",
                       {std::to_string(t) + "/" + std::to_string(i), std::int64_t{t}});
          });
        // Every thread claims the same key: one wins, the rest are told it is taken.
        db.transact([&](DbTransaction& tx) {
          tx.execute("INSERT INTO seen (k, by_thread) VALUES (?, ?)",
                     {std::string("claimed"), std::int64_t{t}});
        });
        ++wins;
      } catch (const DatabaseError& e) {
        if (e.kind() == DatabaseError::Kind::Conflict)
          ++conflicts;
        else
          errors[t] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(wins.load(), 1);
  EXPECT_EQ(conflicts.load(), THREADS - 1);
  std::int64_t n = 0;
  db_->transact([&](DbTransaction& tx) { n = as_int(tx.query("SELECT n FROM counter")[0][0]); });
  EXPECT_EQ(n, THREADS * EACH) << "no increment lost";
  EXPECT_EQ(count("seen"), THREADS * EACH + 1);
}

TEST_P(StorageTest, AccountsAndTokensLiveInTheStore) {
  migrate(*db_);
  std::int64_t now = 1'800'000'000;
  Accounts accounts(*db_, "pwa_", [&] { return now; });
  // Racing registrations of one address, as from two service processes: exactly one account.
  auto second = store_->open();
  Accounts other(*second, "pwa_", [&] { return now; });
  std::vector<SignIn> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      results[i] =
          (i % 2 ? other : accounts).register_account("Racer@Example.org ", "correct horse");
    });
  for (auto& t : threads) t.join();
  int made = 0;
  for (const SignIn& r : results) {
    EXPECT_TRUE(r.status == 200 || r.status == 409) << r.status << " " << r.message;
    made += r.status == 200;
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(count("accounts"), 1);

  const SignIn in = other.login("racer@example.org", "correct horse");
  ASSERT_EQ(in.status, 200) << in.message;
  const auto who = accounts.from_token(in.token);
  ASSERT_TRUE(who) << "a token issued by one process works in another";
  EXPECT_EQ(who->email, "racer@example.org");
  db_->transact([&](DbTransaction& tx) {
    for (const DbRow& row : tx.query("SELECT token_hash FROM tokens"))
      EXPECT_EQ(as_text(row[0]).find("pwa_"), std::string::npos) << "only hashes are stored";
  });

  const auto link = accounts.start_reset("racer@example.org");
  ASSERT_TRUE(link);
  EXPECT_EQ(other.finish_reset(*link, "battery staple").status, 200);
  EXPECT_FALSE(accounts.from_token(in.token)) << "a reset signs out old tokens";
  EXPECT_EQ(accounts.login("racer@example.org", "battery staple").status, 200);
  now += TOKEN_TTL_SECONDS + 1;
  EXPECT_FALSE(accounts.from_token(in.token));
}

TEST_P(StorageTest, TelemetryAndReleasesGoThroughTheStore) {
  migrate(*db_);
  SetRegistry sets;
  ServiceConfig config;
  config.token_prefix = "pwa_";
  Service service(*db_, sets, config);
  const Router router = service.router();
  const SignIn account = service.accounts().register_account("t@example.org", "correct horse");
  ASSERT_EQ(account.status, 200);

  Request post;
  post.method = "POST";
  post.path = "/api/telemetry";
  post.client = "127.0.0.1";
  post.authorization = "Bearer " + account.token;
  post.body =
      R"({"sessionId":"s-1","appVersion":"0.1.40","events":[)"
      R"({"type":"session_start","ts":"2026-01-02T03:04:05.678Z","payload":{"q":"it's ?"}},)"
      R"({"type":"pick","ts":"2026-01-02T03:04:06.000Z"}]})";
  const Response stored = dispatch(router, post);
  EXPECT_EQ(stored.status, 200) << stored.body;
  db_->transact([&](DbTransaction& tx) {
    const auto rows = tx.query("SELECT session_id, event_count, events FROM telemetry_batches");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(rows[0][0]), "s-1");
    EXPECT_EQ(std::get<std::int64_t>(rows[0][1]), 2);
    EXPECT_NE(std::get<std::string>(rows[0][2]).find("it's ?"), std::string::npos);
  });

  add_release(*db_, {"windows", "any", "0.1.9", "https://example.org/old.exe", "", false});
  add_release(*db_, {"windows", "x86_64", "0.1.10", "https://example.org/new.exe", "notes", true});
  Request ask;
  ask.method = "GET";
  ask.path = "/api/app/version";
  ask.query = {{"platform", "windows"}, {"arch", "x86_64"}};
  const Response found = dispatch(router, ask);
  ASSERT_EQ(found.status, 200) << found.body;
  const Json answer = Json::parse(found.body);
  EXPECT_EQ(answer["version"], "0.1.10");
  EXPECT_EQ(answer["mandatory"], true);
  ask.query["platform"] = "mac";
  EXPECT_EQ(dispatch(router, ask).status, 404);
}

// Only the PostgreSQL backend rewrites placeholders; SQL it must leave alone is shown here.
TEST(PostgresPlaceholders, NumberedOutsideLiteralsAndComments) {
  struct Case {
    const char* sql;
    const char* want;
    int count;
  };
  const Case cases[] = {
      {"SELECT ?, ?", "SELECT $1, $2", 2},
      {"WHERE s = 'it''s ?' AND k = ?", "WHERE s = 'it''s ?' AND k = $1", 1},
      {"SELECT \"odd?name\" FROM t WHERE k = ?", "SELECT \"odd?name\" FROM t WHERE k = $1", 1},
      {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
      {"SELECT /* ? */ ?", "SELECT /* ? */ $1", 1},
      {"SELECT E'\\'?' , ?", "SELECT E'\\'?' , $1", 1},
      {"SELECT 'a\\' , ?", "SELECT 'a\\' , $1", 1},
      {"SELECT '?", "SELECT '?", 0},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(number_placeholders(c.sql, count), c.want) << c.sql;
    EXPECT_EQ(count, c.count) << c.sql;
  }
}

TEST(PostgresDatabase, AnUnreachableServerIsAClearErrorWithoutThePassword) {
  try {
    PostgresDatabase db("postgresql://pellwyn:s3cret@127.0.0.1:1/pellwyn?connect_timeout=5");
    ADD_FAILURE() << "connected to port 1";
  } catch (const DatabaseError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("cannot connect to PostgreSQL at pellwyn@127.0.0.1:1/pellwyn"),
              std::string::npos)
        << what;
    EXPECT_EQ(what.find("s3cret"), std::string::npos) << what;
  }
  EXPECT_THROW(PostgresDatabase("postgresql://[broken"), DatabaseError);
}

TEST(PostgresDatabase, AStatementFailingInsideTheWorkIsNotCommittedSilently) {
  std::string why;
  const std::string url = postgres_url(why);
  if (url.empty()) GTEST_SKIP() << why;
  PostgresStore store(url);
  auto db = store.open();
  db->transact([](DbTransaction& tx) { tx.execute("CREATE TABLE t (k TEXT PRIMARY KEY)"); });
  // PostgreSQL aborts the whole transaction at a failed statement; work that swallows the error
  // must not be told its earlier writes were kept.
  EXPECT_THROW(db->transact([](DbTransaction& tx) {
    tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("a")});
    try {
      tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("a")});
    } catch (const DatabaseError&) {
    }
  }),
               DatabaseError);
  std::int64_t n = -1;
  db->transact([&](DbTransaction& tx) { n = as_int(tx.query("SELECT COUNT(*) FROM t")[0][0]); });
  EXPECT_EQ(n, 0);
  EXPECT_THROW(db->transact([](DbTransaction& tx) {
    tx.execute("INSERT INTO t (k) VALUES (?)", {std::string("zero\0byte", 9)});
  }),
               DatabaseError)
      << "a text PostgreSQL would cut short is refused";
  EXPECT_THROW(db->transact([](DbTransaction& tx) { tx.query("SELECT ?, ?", {std::int64_t{1}}); }),
               DatabaseError)
      << "a placeholder without a value";
}

TEST(PostgresDatabase, ReplacesAConnectionTheServerClosedWhileIdle) {
  std::string why;
  const std::string url = postgres_url(why);
  if (url.empty()) GTEST_SKIP() << why;
  PostgresStore store(url);
  PostgresDatabase db(store.url(), 2);
  const auto backend_pid = [&] {
    std::int64_t pid = 0;
    db.transact(
        [&](DbTransaction& tx) { pid = as_int(tx.query("SELECT pg_backend_pid()")[0][0]); });
    return pid;
  };
  const std::int64_t first = backend_pid();
  // As a server restart or an idle time-out would: the pooled connection is gone.
  PostgresDatabase admin(url, 1);
  admin.transact([&](DbTransaction& tx) {
    tx.query("SELECT pg_terminate_backend(CAST(? AS INTEGER), 30000)", {first});
  });
  std::int64_t second = 0;
  EXPECT_NO_THROW(second = backend_pid()) << "the next transaction opens a new connection";
  EXPECT_NE(second, first);
}

}  // namespace
}  // namespace pellwyn::server
