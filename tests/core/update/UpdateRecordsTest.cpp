/*
 * Checks the small value types behind an update's display and decisions: download speed, progress
 * fraction, bytes to fetch and the release chosen per platform. The tests are independent and
 * touch neither disk nor network. Time comes from a variable, so none of them sleeps.
 */
#include <gtest/gtest.h>

#include "core/Platform.h"
#include "core/update/CheckResult.h"
#include "core/update/RateMeter.h"
#include "core/update/UpdateProgress.h"

using namespace orv::launcher::core;
using namespace orv::launcher::core::update;
using namespace std::chrono_literals;

TEST(RateMeter, FirstSampleAfterHalfASecondThenSmoothed) {
  // The meter's clock reads t by reference, so advancing t moves its time.
  auto t = RateMeter::Clock::now();
  RateMeter meter([&] { return t; });
  meter.Add(1000);
  t += 400ms;
  meter.Add(1000);
  EXPECT_EQ(meter.BytesPerSecond(), 0);  // still inside the first window
  t += 100ms;
  // Adds no bytes, but at 500 ms this call closes the window holding the earlier 2000.
  meter.Add(0);
  EXPECT_DOUBLE_EQ(meter.BytesPerSecond(), 2000 / 0.5);  // unsmoothed first sample
  t += 1s;
  meter.Add(1000);
  EXPECT_DOUBLE_EQ(meter.BytesPerSecond(), 0.7 * 4000 + 0.3 * 1000);
  t += 1s;
  // Smoothing alone would give 0.7 * 3100 - 0.3 * 100000 = -27830.
  meter.Add(-100000);  // a dropped part: the rate is never shown negative
  EXPECT_EQ(meter.BytesPerSecond(), 0);
}

TEST(UpdateProgress, FractionIsClamped) {
  auto fraction = [](std::int64_t done, std::int64_t total) {
    UpdateProgress p;
    p.Done = done;
    p.Total = total;
    return p.Fraction();
  };
  // A zero total must give 0, not a division by zero.
  EXPECT_EQ(fraction(5, 0), 0);
  EXPECT_EQ(fraction(50, 200), 0.25);
  EXPECT_EQ(fraction(300, 200), 1);
  EXPECT_EQ(fraction(-5, 200), 0);
}

TEST(CheckResult, DownloadBytesCountsEachObjectOnce) {
  CheckResult check;
  auto file = [](const char* path, const char* sha, std::int64_t stored) {
    protocol::ManifestFile f;
    f.Path = path;
    f.Sha256 = sha;
    f.Stored = stored;
    return f;
  };
  // a and c share hash h1, so the sum is 10 + 5, not 25.
  check.Verify.Missing = {file("a", "h1", 10), file("b", "h2", 5), file("c", "h1", 10)};
  EXPECT_EQ(check.DownloadBytes(), 15);
  // Sizes from a signed document may be anything: the sum stops at the ends of the range.
  check.Verify.Missing = {file("a", "h1", INT64_MAX), file("b", "h2", INT64_MAX)};
  EXPECT_EQ(check.DownloadBytes(), INT64_MAX);
  check.Verify.Missing = {file("a", "h1", INT64_MIN), file("b", "h2", -1)};
  EXPECT_EQ(check.DownloadBytes(), INT64_MIN);
  EXPECT_FALSE(check.UpToDate());
  check.Verify.Missing.clear();
  EXPECT_TRUE(check.UpToDate());
  // Nothing is missing here, yet a leftover file alone still calls for an update.
  check.Obsolete = {"old.bin"};
  EXPECT_FALSE(check.UpToDate());
}

TEST(PlatformGame, PicksThePlatformsRelease) {
  protocol::ChannelPointer p;
  p.Game = protocol::GameRef{"win", {}, {}, 0};
  p.GameLinux = protocol::GameRef{"linux", {}, {}, 0};
  EXPECT_EQ(Platform::Game(p, GamePlatform::Linux)->Version, "linux");
  EXPECT_EQ(Platform::Game(p, GamePlatform::Windows)->Version, "win");
  EXPECT_EQ(Platform::Game(p, static_cast<GamePlatform>(9))->Version, "win");
  // Android gets no release rather than falling back to Windows as the value 9 does.
  EXPECT_FALSE(Platform::Game(p, GamePlatform::Android));
}
