// The POSIX signal guard: what it takes, what it leaves, what it gives back.
#include "signal_guard.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// Installs, guards and gives back handlers for SIGUSR1, and reads the signal's action back after
// each step to compare it. The two handlers are empty and told apart only by their addresses, as
// no test here raises the signal. The action belongs to the whole process, so the fixture resets
// it after each test and one test's handler does not reach the next.
void guard_handler(int) {}
void other_handler(int) {}

/// Puts SIGUSR1's action back to the default when a test ends.
class SignalGuardTest : public ::testing::Test {
 protected:
  void TearDown() override { set_signal_handler(SIGUSR1, SIG_DFL); }
};

TEST_F(SignalGuardTest, TakesOnlyASignalAtItsDefaultAction) {
  struct Row {
    const char* what;
    SignalHandler found;
    bool taken;
  } rows[] = {
      {"default action", SIG_DFL, true},
      {"ignored, as a program may be started", SIG_IGN, false},
      {"caught already", other_handler, false},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(set_signal_handler(SIGUSR1, row.found)) << row.what;
    EXPECT_EQ(guard_signal(SIGUSR1, guard_handler), row.taken) << row.what;
    // A guard that is refused must leave the found action as it was: guard_handler is expected in
    // the first row, row.found in the other two.
    EXPECT_EQ(signal_handler(SIGUSR1), row.taken ? guard_handler : row.found)
        << row.what;
  }
}

TEST_F(SignalGuardTest, GivesBackOnlyWhatIsStillItsOwn) {
  ASSERT_TRUE(guard_signal(SIGUSR1, guard_handler));
  unguard_signal(SIGUSR1, guard_handler);
  EXPECT_EQ(signal_handler(SIGUSR1), SIG_DFL);

  ASSERT_TRUE(guard_signal(SIGUSR1, guard_handler));
  set_signal_handler(SIGUSR1, other_handler);  // set by someone since
  unguard_signal(SIGUSR1, guard_handler);
  EXPECT_EQ(signal_handler(SIGUSR1), other_handler);
}

TEST_F(SignalGuardTest, SetsTheFlagsAskedAndNeverRestart) {
  for (const int flags : {0, static_cast<int>(SA_RESETHAND)}) {
    ASSERT_TRUE(set_signal_handler(SIGUSR1, guard_handler, flags));
    struct sigaction action {};
    // With a null new action, sigaction only reads the current one, so the flags checked below are
    // those the system holds.
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &action), 0);
    EXPECT_EQ(action.sa_flags & SA_RESTART, 0) << flags;
    EXPECT_EQ(action.sa_flags & SA_RESETHAND, flags & SA_RESETHAND) << flags;
  }
}

}  // namespace
