// The status block of the main screen laid out with every status and detail text the view models
// make, each at its longest (long paths, the largest numbers): each is shown whole, keeps the block's
// right edge and bottom, and meets no other element: not the news column while cards are shown, not
// the install prompt, the logo, the orb or the rails.
#include <QQmlProperty>
#include <cstdint>
#include <string>
#include <vector>

#include "app/viewmodels/PathText.h"
#include "core/net/ObjectDownloader.h"
#include "tests/app/view/ViewFixture.h"

namespace orv::launcher::tests {
namespace {

using viewmodels::PathText::ShortenWithin;

QString S(const std::string& text) { return QString::fromStdString(text); }

const std::string kLongRoot = "/home/a-player-with-a-long-name/Games/Some Folder With Spaces/Orvandel";
const std::string kVersion = "10.20.300-beta.4";

// Every status text of the view models, as long as it gets.
std::vector<QString> StatusTexts() {
  const std::string attempts = std::to_string(core::net::ObjectDownloader::MaxAttempts);
  const std::string gb = "8589934592.0 GB";  // the most bytes there are
  std::vector<std::string> texts = {
      "Choose where to install Orvandel",
      "Game folder not found",
      "Contacting the update server",
      "Checking game files",
      "Installing Orvandel",
      "Downloading update " + kVersion,
      "Applying update",
      "Ready",
      "The game is running",
      "The server is under maintenance",
      "Update server unreachable — you can still play",
      "Cannot reach the update server. Check your internet connection.",
      "This launcher is too old for the update server. Please reinstall it from the website.",
      "Orvandel for Android is not available yet. Please check the website for news.",
      "Manifest version does not match the pointer.",
      "Bad hash in manifest for KeltoClient_Data/StreamingAssets/aa/StandaloneLinux64/characters_assets_all.bundle.",
      "Close the game before updating.",
      "Not enough disk space.",
      "Not enough disk space: " + gb + " needed, " + gb + " free on /media/a-player-with-a-long-name/GAMES-VOLUME-2.",
      "Could not download a game file after " + attempts + " attempts.",
      "Something went wrong while updating.",
      "This launcher must be updated but its folder is read-only. Download it again from the website.",
      "The new launcher could not be started. Your antivirus may have blocked it.",
      "Updating the launcher to " + kVersion,
      "Starting launcher " + kVersion,
      "Good luck, warrior",
      "Opening game window 5 of 5",
      "5 game windows opened",
      "4 of 5 game windows opened",
      "The game could not be started.",
      "No Orvandel game in that folder",
      "Cannot install there: write '" + kLongRoot + "/OrvandelLauncher.copy.orv-tmp': No space left on device",
      "Cannot install there: filesystem error: cannot create directories: Permission denied [" + kLongRoot +
          "/.orv]",
      "Cannot use that folder: '" + kLongRoot + "/OrvandelLauncher' is in the way: it is not a program that can be "
          "started",
  };
  std::vector<QString> shown;
  for (const auto& t : texts) shown.push_back(ShortenWithin(S(t)));
  return shown;
}

// Every detail text, as long as it gets.
std::vector<QString> DetailTexts() {
  const QString most = MainViewModel::Size(INT64_MAX);
  return {
      QString(),
      most + " / " + most,
      most + " / " + most + "   ·   " + MainViewModel::Size(INT64_MAX) + "/s   ·   " +
          MainViewModel::Eta(INT64_MAX, 2.0),
      "Press the orb to try again. If it keeps failing, use Repair in settings.",
      "The others could not be started.",
      "Use Repair in settings to restore the game files.",
      "Pick the folder that contains the Game folder.",
  };
}

class StatusBlockTest : public ViewFixture {
 protected:
  struct Painted {
    QRectF rect;
    bool truncated = false;
  };

  // Where the text item draws its text, on the stage: its lines are right-aligned and sit at its bottom.
  Painted Measure(const char* name) const {
    QQuickItem* text = Find(name);
    const QRectF box = OnStage(text);
    const qreal w = text->property("contentWidth").toReal(), h = text->property("contentHeight").toReal();
    return {QRectF(box.right() - w, box.bottom() - h, w, h), text->property("truncated").toBool()};
  }

  void Show(const QString& status, const QString& detail) {
    Find("StatusText")->setProperty("text", status);
    Find("DetailText")->setProperty("text", detail);
    ProcessEventsFor(std::chrono::milliseconds(0));
  }

  // Every status text with every detail text: shown whole, inside the block's edges, clear of `others`.
  void CheckEveryText(const std::vector<const char*>& others) {
    const QRectF block = OnStage(Find("StatusBlock"));
    EXPECT_DOUBLE_EQ(block.right(), 1020);
    const qreal bottom = block.bottom();
    // The block's bottom stays where one line of each text puts it under the status block's top of 636.
    EXPECT_GT(bottom, 636 + 20);
    EXPECT_LT(bottom, 715);
    // ORV_VIEW_PICTURES names a folder for a picture of each text (with no detail, and with each
    // detail under the longest status), for looking at them; the settings panel's test writes there
    // too.
    const QString pictures = qEnvironmentVariable("ORV_VIEW_PICTURES");
    int shown = 0;
    for (const QString& detail : DetailTexts()) {
      for (const QString& status : StatusTexts()) {
        Show(status, detail);
        ++shown;
        if (!pictures.isEmpty() && (detail.isEmpty() || status == StatusTexts().back())) {
          ProcessEventsFor(std::chrono::milliseconds(50));
          Picture().save(pictures + QStringLiteral("/%1-%2.png").arg(
                                        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()))
                                        .arg(shown));
        }
        const auto what = [&] { return status.toStdString() + " | " + detail.toStdString(); };
        const Painted s = Measure("StatusText"), d = Measure("DetailText");
        EXPECT_FALSE(s.truncated) << what();
        EXPECT_FALSE(d.truncated) << what();
        EXPECT_DOUBLE_EQ(OnStage(Find("StatusBlock")).bottom(), bottom) << what();
        for (const Painted& p : {s, d}) {
          if (p.rect.isEmpty()) continue;
          EXPECT_LE(p.rect.right(), 1020.01) << what();
          EXPECT_GE(p.rect.left(), block.left() - 0.01) << what();
          EXPECT_GE(p.rect.top(), block.top() - 0.01) << what();
          EXPECT_LE(p.rect.bottom(), bottom + 0.01) << what();
          for (const char* other : others) {
            EXPECT_FALSE(p.rect.intersects(OnStage(Find(other)))) << what() << " meets " << other;
          }
        }
      }
    }
  }
};

TEST_F(StatusBlockTest, EveryTextIsWholeAndClearOfTheNewsColumn) {
  Open(Stage::Downloading);
  ASSERT_GT(m_vm->News()->Count(), 3);
  CheckEveryText({"NewsColumn", "Logo", "OrbButton", "FillTop"});
}

TEST_F(StatusBlockTest, EveryTextIsWholeAndClearOfTheInstallPrompt) {
  Open(Stage::Install, true, fs::path(kLongRoot));
  ASSERT_TRUE(Find("InstallPrompt")->isVisible());
  CheckEveryText({"InstallPrompt", "Logo", "OrbButton", "FillTop"});
}

}  // namespace
}  // namespace orv::launcher::tests
