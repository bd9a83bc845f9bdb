/*
 * Drives QTRACE against the process-wide sink: none set, one that collects texts, and one switched
 * on through the environment. Tests install a sink, emit, then look at what arrived. The sink
 * outlives a test body, so the fixture clears it after each one.
 */
#include "platform/trace.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

class TraceTest : public ::testing::Test {
 protected:
  // Sinks set in the tests capture locals by reference; one left installed would write to dead
  // objects at the next trace.
  void TearDown() override { trace::clear_sink(); }
};

int g_evaluations = 0;
int counted() { return ++g_evaluations; }

TEST_F(TraceTest, WithoutSinkNothingIsFormattedOrEvaluated) {
  g_evaluations = 0;
  // A plain function call would evaluate counted() before entry, so the counter stays 0 only if
  // QTRACE looks for a sink first.
  QTRACE("chipId:0x%X", counted());
  EXPECT_EQ(g_evaluations, 0);
  EXPECT_FALSE(trace::enabled());
}

TEST_F(TraceTest, SinkReceivesFormattedTexts) {
  std::vector<std::string> seen;
  trace::set_sink([&](std::string_view t) { seen.emplace_back(t); });
  QTRACE("hidreg_RegRead Add:0x%04x Len:0x%02x -> Fail", 0x1A0U, 2U);
  QTRACE("Get Vireo UVC Device : %s", "\\\\?\\usb#vid_1234");
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], "hidreg_RegRead Add:0x01a0 Len:0x02 -> Fail");
  EXPECT_EQ(seen[1], "Get Vireo UVC Device : \\\\?\\usb#vid_1234");
}

TEST_F(TraceTest, OverlongTextIsCutNotOverflowed) {
  std::string seen;
  trace::set_sink([&](std::string_view t) { seen = t; });
  const std::string big(100000, 'x');
  // The full text would be 200001 characters; the bounds accept a cut anywhere from 1001 to 8191.
  QTRACE("%s|%s", big.c_str(), big.c_str());
  EXPECT_GT(seen.size(), 1000U);
  EXPECT_LT(seen.size(), 8192U);
}

// Sets (or, with an empty value, removes) an environment variable of this process.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  if (*value == '\0') {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
#endif
}

TEST_F(TraceTest, EnvironmentSwitchesStandardErrorOn) {
  set_env("QORVANE_TRACE", "0");
  trace::configure_from_environment();
  EXPECT_FALSE(trace::enabled());
  set_env("QORVANE_TRACE", "1");
  trace::configure_from_environment();
  EXPECT_TRUE(trace::enabled());
  ::testing::internal::CaptureStderr();
  QTRACE("Brisk Module");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] Brisk Module\n"), std::string::npos) << err;
  set_env("QORVANE_TRACE", "");
}

TEST_F(TraceTest, ConcurrentEmittersAndSinkChangesAreSafe) {
  std::atomic<int> count{0};
  trace::set_sink([&](std::string_view) { ++count; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        QTRACE("[%s] 0x%X", "BRISK_Audio_MIC_Mute", static_cast<unsigned>(i));
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    // Swapped while the four threads may still be emitting; each sink adds to the same counter, so
    // it does not matter which one gets a text.
    trace::set_sink([&](std::string_view) { ++count; });
  }
  // Joined before count is read, and before it goes out of scope while a sink still refers to it.
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_GT(count.load(), 0);
}

}  // namespace
}  // namespace qorvane
