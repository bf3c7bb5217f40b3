// Long paths in the player's texts are cut in their middle: the start and the named file stay, and so
// does everything around the path in a message.
#include <QString>
#include <gtest/gtest.h>

#include "app/viewmodels/PathText.h"

namespace orv::launcher::tests {
namespace {

namespace PathText = viewmodels::PathText;

TEST(PathText, ShortensLongPathsInTheirMiddle) {
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/player/Orvandel", "/home/player/Orvandel"},
      {"/home/a-player-with-a-long-name/Games/Orvandel/OrvandelLauncher", "/home/\u2026/Games/Orvandel/OrvandelLauncher"},
      {"/home/a-player-with-a-long-name/Games/Some Folder/Orvandel/.orv", "/home/\u2026/Games/Some Folder/Orvandel/.orv"},
      // A last element too long by itself is cut in its middle too, keeping its end.
      {"/home/player/OrvandelLauncher-with-a-very-long-name.copy.orv-tmp", "/home/\u2026/OrvandelLaunche\u2026ame.copy.orv-tmp"},
      // No separator to cut at.
      {"KeltoClient_Data_with_a_name_far_longer_than_the_limit.bin", "KeltoClient_Data_wi\u2026r_than_the_limit.bin"},
  };
  for (const Case& c : cases) {
    const QString shown = PathText::Shorten(QString::fromUtf8(c.path), 40);
    EXPECT_EQ(shown.toStdString(), c.shown) << c.path;
    EXPECT_LE(shown.size(), 40) << c.path;
  }
}

TEST(PathText, ShortensEveryPathOfAMessageAndKeepsTheRest) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Cannot install there: write '/home/a-player-with-a-long-name/Games/Orvandel/OrvandelLauncher': No space "
       "left on device",
       "Cannot install there: write '/home/\u2026/Games/Orvandel/OrvandelLauncher': No space left on device"},
      {"filesystem error: cannot create directories: Permission denied [/home/a player with spaces/Games/Orvandel/.orv]",
       "filesystem error: cannot create directories: Permission denied [/home/\u2026/Games/Orvandel/.orv]"},
      {"Not enough disk space: 9.0 GB needed, 1.0 GB free on /media/a-player-with-a-long-name/GAMES-VOLUME-2.",
       "Not enough disk space: 9.0 GB needed, 1.0 GB free on /media/\u2026/GAMES-VOLUME-2."},
      // Short paths, web addresses and texts without paths stay as they are.
      {"Cannot use that folder: '/home/p/Orvandel' is in the way", "Cannot use that folder: '/home/p/Orvandel' is in the way"},
      {"See https://orvandel.example/news/2026/a-long-article-about-the-maintenance-today for more.",
       "See https://orvandel.example/news/2026/a-long-article-about-the-maintenance-today for more."},
      {"1.24 GB / 3.80 GB   ·   18.4 MB/s   ·   2 min left", "1.24 GB / 3.80 GB   ·   18.4 MB/s   ·   2 min left"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PathText::ShortenWithin(QString::fromUtf8(c.text)).toStdString(), c.shown);
}

}  // namespace
}  // namespace orv::launcher::tests
