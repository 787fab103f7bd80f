#include <gtest/gtest.h>

#include <string>

#include "platform/console/console_queue_interim.hpp"
#include "platform/input/scripted_input.hpp"

namespace {

TEST(LeastConsole, PressAndVpadLines) {
  struct Case {
    const char* line;
    bool ok;
    const char* reply;
    const char* error;
    bool holds;
  };
  const Case cases[] = {
      {"press a+B+start", true, "holding a+B+start for 8 updates\n", "", true},
      {"press a 0", true, "holding a for 0 updates\n", "", true},
      {"press a -1", true, "holding a for 4294967295 updates\n", "", true},
      {"press a 0x10", true, "holding a for 16 updates\n", "", true},
      {"press a 1x", true, "holding a for 8 updates\n", "", true},
      {"press a+", false, "", "unknown button ''", false},
      {"press A++b", false, "", "unknown button ''", false},
      {"press a+Q", false, "", "unknown button 'q'", false},
      {"press", false, "", "usage: press <a+b+...> [updates]   (0 holds until the next press/stick)", false},
      {"vpad list", true, "vpad 0: none\nvpad 1: none\nvpad 2: none\nvpad 3: none\n", "", false},
      {"vpad 1 a", false, "", "vpad 1 not attached", false},
      {"pickups", false, "", "not available in this build", false},
  };
  for (const Case& c : cases) {
    ResetScriptedInputForTest();
    std::string reply, error;
    testing::internal::CaptureStderr();
    const bool ok = RunConsoleLine(c.line, reply, error);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << c.line;
    EXPECT_EQ(reply, c.reply) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
    EXPECT_EQ(ConsoleHoldActive(), c.holds) << c.line;
  }
  ResetScriptedInputForTest();
}

}  // namespace
