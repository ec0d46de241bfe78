#include "services/worker.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <chrono>
#include <thread>

namespace pellwyn {
namespace {

// A body that is over before its owner looks at the thread again: the end is still reported,
// because the report is wired up before the thread starts.
TEST(Worker, ReportsTheEndOfABodyThatEndedBeforeTheOwnerLooked) {
  QObject owner;
  bool finished = false;
  Worker worker(QStringLiteral("quick"));
  worker.start([] {}, {}, &owner, [&] { finished = true; });
  // No events are handled until the thread is over.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (worker.running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(worker.running());
  EXPECT_FALSE(finished) << "reported on the owner's thread, not from the worker";
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
}

}  // namespace
}  // namespace pellwyn
