// Every test of this binary runs with a Qt application (keychain jobs, timers, queued signals)
// and with the data directory in a temporary folder, so nothing lands in the real one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    data_ = std::make_unique<QTemporaryDir>();
    ::setenv("XDG_DATA_HOME", data_->path().toUtf8().constData(), 1);
    static int argc = 1;
    static char name[] = "services_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    data_.reset();
  }

 private:
  std::unique_ptr<QTemporaryDir> data_;
  std::unique_ptr<QCoreApplication> app_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
