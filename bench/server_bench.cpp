// The service's sign-in in process: one Argon2id verification, and a whole login (look-up,
// verification, a token stored) on SQLite. The loopback figure with the HTTP layer around it is
// server_load's; this one shows what the hash alone costs on this machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "server/accounts.h"
#include "server/credentials.h"
#include "server/migrations.h"
#include "server/sqlite_database.h"

namespace {

using namespace pellwyn::server;

template <typename Call>
void timed(benchmark::State& state, Call call) {
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    call();
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(millis.begin(), millis.end());
  state.counters["p50_ms"] = millis[millis.size() / 2];
  state.counters["max_ms"] = millis.back();
}

void BM_VerifyPassword(benchmark::State& state) {
  const std::string hash = hash_password("correct horse battery");
  timed(state, [&] { benchmark::DoNotOptimize(verify_password(hash, "correct horse battery")); });
}
BENCHMARK(BM_VerifyPassword)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LoginOnSqlite(benchmark::State& state) {
  char pattern[] = "/tmp/pellwyn-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  {
    SqliteDatabase db(dir / "bench.db");
    migrate(db);
    Accounts accounts(db, "pwa_");
    accounts.register_account("bench@example.org", "correct horse battery");
    timed(state, [&] {
      const SignIn s = accounts.login("bench@example.org", "correct horse battery");
      if (s.status != 200) state.SkipWithError(s.message.c_str());
    });
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoginOnSqlite)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
