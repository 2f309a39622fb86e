/*
 * Raises real signals in the test process and checks that SignalQuit passes their numbers, in
 * order, to a callback while the event loop runs, and that SIGTERM has its default handling back
 * afterwards.
 */
#include "platform/desktop/SignalQuit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

using testing_support::waitFor;

TEST(SignalQuit, EachSignalReachesTheEventLoopAlsoOneThatCameBeforeIt) {
  std::vector<int> received;
  {
    platform::SignalQuit quit;
    // During start-up, before the event loop: the signal waits in the pipe.
    ASSERT_EQ(::raise(SIGHUP), 0);
    quit.attach([&](int signalNumber) { received.push_back(signalNumber); });
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
      // Each signal is awaited before the next is raised, which fixes the order received.
      const size_t before = received.size();
      ASSERT_EQ(::raise(s), 0);
      EXPECT_TRUE(waitFor([&] { return received.size() > before; })) << s;
    }
    EXPECT_EQ(received, std::vector<int>({SIGHUP, SIGTERM, SIGINT, SIGHUP}));
  }
  struct sigaction now = {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the default action is back once it is gone";
}

} // namespace
