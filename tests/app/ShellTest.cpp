/*
 * Checks what OpenUrl and OpenFolder hand to the system and what they log. A Desktop registers
 * itself as Qt's handler for six schemes, so while one is alive an accepted address lands in its
 * list and not in a real program. The last test creates none and so meets the real failure path.
 * Each test starts its LogCapture before the first call, because the log text is part of the
 * result.
 */
#include "app/services/Shell.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace orv::launcher::services;
using orv::tests::LogCapture;
using orv::tests::TempDir;

// Stands in for the browser and the file manager: Qt hands every address of the schemes it is
// registered for to this object instead of the desktop.
class Desktop : public QObject {
  Q_OBJECT

 public:
  Desktop() {
    // Qt finds the handler by its slot name, so open must stay a slot that takes a QUrl. Refused
    // schemes are registered too: otherwise an address passed on by mistake would leave the list
    // empty and the check would still succeed.
    for (const char* scheme : {"https", "http", "file", "ftp", "javascript", "mailto"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
  }
  ~Desktop() override {
    // Handlers are registered for the whole process, so they have to go before the next case or
    // test.
    for (const char* scheme : {"https", "http", "file", "ftp", "javascript", "mailto"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  std::vector<std::string> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }
};

struct UrlCase {
  std::string address;
  std::string opened;  // "" when nothing may reach the system
};

TEST(Shell, OpenUrlPassesOnlyAbsoluteHttpsAddresses) {
  const std::vector<UrlCase> cases = {
      {"https://orvandel.example/news/12", "https://orvandel.example/news/12"},
      {"HTTPS://Orvandel.Example/a/../b?x=1#top", "https://orvandel.example/b?x=1#top"},
      {"https://orvandel.example/a b", "https://orvandel.example/a%20b"},
      {"http://orvandel.example/", ""},
      {"file:///etc/passwd", ""},
      {"/etc/passwd", ""},
      {"news/12", ""},
      {"//orvandel.example/x", ""},
      {"https:", ""},
      {"https:/no-host", ""},
      {"javascript:alert(1)", ""},
      {"mailto:someone@orvandel.example", ""},
      {"ftp://orvandel.example/", ""},
      {"", ""},
      {"not a url at all", ""},
      {"https://exa mple.org/", ""},
  };
  TempDir logs;
  LogCapture log(logs.Path());
  for (const auto& c : cases) {
    Desktop desktop;
    Shell::OpenUrl(c.address);
    if (c.opened.empty()) {
      // front() on an empty list would be undefined, but the message is built only when the check
      // fails, and then the list has an entry.
      EXPECT_TRUE(desktop.opened.empty()) << c.address << " reached the system as " << desktop.opened.front();
    } else {
      EXPECT_EQ(desktop.opened, std::vector<std::string>{c.opened}) << c.address;
    }
  }
  EXPECT_EQ(log.Text(), "") << "ignored addresses are ignored without a message";
}

TEST(Shell, OpenFolderShowsOnlyAFolderThatExists) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Game");
  orv::tests::WriteFile(dir / "file.txt", "x");
  TempDir logs;
  LogCapture log(logs.Path());
  Desktop desktop;
  Shell::OpenFolder((dir / "Game").string());
  Shell::OpenFolder((dir / "gone").string());
  Shell::OpenFolder((dir / "file.txt").string());
  Shell::OpenFolder("");
  // One entry after four calls also shows that the missing folder, the plain file and the empty
  // path opened nothing.
  EXPECT_EQ(desktop.opened, std::vector<std::string>{QUrl::fromLocalFile(QString::fromStdString((dir / "Game").string()))
                                                         .toString(QUrl::FullyEncoded)
                                                         .toStdString()});
  EXPECT_EQ(log.Text(), "");
}

// The tests run on the offscreen platform, which opens nothing: the failure is the WARN line.
TEST(Shell, OpenUrlThatNothingOpensIsAWarning) {
  TempDir logs;
  LogCapture log(logs.Path());
  Shell::OpenUrl("https://orvandel.example/");
  EXPECT_NE(log.Text().find(" WARN  open url: no program opened https://orvandel.example/"), std::string::npos) << log.Text();
}

}  // namespace

#include "ShellTest.moc"
