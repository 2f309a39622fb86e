/*
 * Checks how the shared application object passes on activation notices, actions and work handed
 * over from another thread. Since notices and handed-over work arrive through the event loop, the
 * tests wait for them rather than look straight after the call.
 */
#include "platform/desktop/Application.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Delegate final : platform::ApplicationDelegate, platform::Responder {
  int activations = 0;
  QStringList actions;
  void applicationDidBecomeActive(const platform::Notification &) override { ++activations; }
  bool tryToPerform(const platform::Selector &action, QObject *) override {
    actions << action;
    return true;
  }
};

class ApplicationTest : public testing::Test {
protected:
  void SetUp() override { app()->setDelegate(&delegate); }
  // The application outlives the fixture, so it must not keep a pointer to the delegate that dies
  // with it.
  void TearDown() override { app()->setDelegate(nullptr); }
  static platform::Application *app() { return platform::Application::shared(); }
  Delegate delegate;
};

TEST_F(ApplicationTest, SeveralActivationRequestsGiveExactlyOneNotice) {
  app()->activateIgnoringOtherApps(true);
  app()->activateIgnoringOtherApps(true);
  app()->activateIgnoringOtherApps(true);
  EXPECT_EQ(delegate.activations, 0) << "the notice comes from the event loop, not from the request";
  ASSERT_TRUE(testing_support::waitFor([&] { return delegate.activations > 0; }));
  // The condition is never true, so this just runs the loop to its time limit, giving a surplus
  // second notice the chance to arrive.
  testing_support::waitFor([] { return false; }, 100);
  EXPECT_EQ(delegate.activations, 1);
  EXPECT_TRUE(app()->isActive());
}

TEST_F(ApplicationTest, AnActionWithoutTargetGoesToTheDelegate) {
  EXPECT_TRUE(app()->sendAction(QStringLiteral("showMenu"), nullptr, nullptr));
  Delegate other;
  EXPECT_TRUE(app()->sendAction(QStringLiteral("buttonMute"), &other, nullptr));
  EXPECT_EQ(delegate.actions, QStringList{QStringLiteral("showMenu")});
  EXPECT_EQ(other.actions, QStringList{QStringLiteral("buttonMute")});
  EXPECT_FALSE(app()->sendAction(QString(), nullptr, nullptr));
}

TEST_F(ApplicationTest, AHandOverFromAnotherThreadRunsOnTheMainThread) {
  bool ranOnMain = false;
  bool done = false;
  std::thread worker([&] {
    platform::performOnMainThread([&] {
      ranOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
      done = true;
    });
  });
  // Joining before the loop runs again would hang if the hand-over made the worker wait for the
  // main thread.
  worker.join();
  ASSERT_TRUE(testing_support::waitFor([&] { return done; }));
  EXPECT_TRUE(ranOnMain);
}

} // namespace
