// The orb's motion as the window samples it on the embers' steps: the values the pulse and halo
// key-frame animations and the 33 ms spin timer give at each moment.
#include <gtest/gtest.h>

#include "app/views/MainWindow.h"

using orv::launcher::views::MainWindow;

TEST(MainWindowMotion, PulseAndHaloRunThereAndBackEasedSine) {
  struct Case {
    qint64 ms;
    double pulse, halo;
  };
  // An in-out sine at progress p is (1 - cos(pi p)) / 2: a quarter of the way through a leg it has
  // gone (1 - 0.7071) / 2, a third 0.25, two thirds 0.75; the legs are 3.2 s and 2.4 s, out and back.
  const double quarter = (1 - 0.7071067811865476) / 2, threeQuarters = (1 + 0.7071067811865476) / 2;
  const Case cases[] = {
      {0, 1.0, 0.35},
      {800, 1.0 + 0.035 * quarter, 0.475},
      {1600, 1.0175, 0.725},
      {2400, 1.0 + 0.035 * threeQuarters, 0.85},
      {3200, 1.035, 0.725},
      {4800, 1.0175, 0.35},
      {6400, 1.0, 0.725},
      {9600, 1.035, 0.35},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(MainWindow::PulseScale(c.ms), c.pulse, 1e-6) << c.ms;
    EXPECT_NEAR(MainWindow::HaloOpacity(c.ms), c.halo, 1e-6) << c.ms;
  }
}

TEST(MainWindowMotion, TheGlyphTurnsTwelveDegreesEvery33Ms) {
  EXPECT_EQ(MainWindow::SpinAngle(0), 0);
  EXPECT_EQ(MainWindow::SpinAngle(32), 0);
  EXPECT_EQ(MainWindow::SpinAngle(33), 12);
  EXPECT_EQ(MainWindow::SpinAngle(29 * 33 + 32), 348);
  EXPECT_EQ(MainWindow::SpinAngle(30 * 33), 0);
  EXPECT_EQ(MainWindow::SpinAngle(31 * 33), 12);
}
