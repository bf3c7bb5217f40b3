// The settings panel laid out on every tab: while the game's settings are not to be had, its message
// has a line of its own at the top of the page area and meets no control or label of any page; every
// page stays above the button bar.
#include <QQuickItem>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/viewmodels/PathText.h"
#include "core/settings/PlayerPrefs.h"
#include "tests/app/view/ViewFixture.h"

namespace orv::launcher::tests {
namespace {

const char* const kPages[] = {"GraphicsPage", "DisplayPage", "AudioPage", "GamePage", "LauncherPage"};

class SettingsPanelTest : public ViewFixture {
 protected:
  void OpenSettings(int tab) {
    m_vm->SetSettingsOpen(true);
    m_vm->Settings()->Reload();
    m_vm->Settings()->SelectTabCommand()->execute(QString::number(tab));
    Settle();
  }

  // The controls and texts of a page, each with a name for the failure message.
  static void Controls(QQuickItem* item, std::vector<QQuickItem*>& out) {
    for (QQuickItem* child : item->childItems()) {
      if (!child->isVisible() || child->width() <= 0 || child->height() <= 0) continue;
      if (child->inherits("QQuickControl") || child->inherits("QQuickText")) {
        out.push_back(child);
        continue;  // a control's own parts are inside it
      }
      Controls(child, out);
    }
  }

  static std::string Describe(const QQuickItem* item) {
    const QVariant text = item->property("text");
    return std::string(item->metaObject()->className()) + " '" + text.toString().toStdString() + "'";
  }
};

TEST_F(SettingsPanelTest, TheMessageHasItsOwnLineAboveEveryPage) {
  m_vm = Make();
  m_vm->FillPreview(Stage::Ready);
  OpenWindow();
  for (int tab = 0; tab < 5; ++tab) {
    OpenSettings(tab);
    ASSERT_FALSE(m_vm->Settings()->GameSettingsAvailable());
    QQuickItem* message = Find("PageMessage");
    ASSERT_TRUE(message->isVisible());
    const QRectF box = OnStage(message);
    const QRectF painted(box.x(), box.y(), message->property("contentWidth").toReal(),
                         message->property("contentHeight").toReal());
    ASSERT_GT(painted.width(), 100);
    QQuickItem* page = Find(kPages[tab]);
    ASSERT_TRUE(page->isVisible()) << kPages[tab];
    std::vector<QQuickItem*> controls;
    Controls(page, controls);
    EXPECT_GT(controls.size(), 3u) << kPages[tab];
    const qreal barTop = OnStage(Find("ButtonBar")).top();
    for (QQuickItem* control : controls) {
      const QRectF r = OnStage(control);
      EXPECT_FALSE(r.intersects(painted)) << kPages[tab] << ": " << Describe(control) << " meets the message";
      EXPECT_GE(r.top(), painted.bottom()) << kPages[tab] << ": " << Describe(control);
      EXPECT_LE(r.bottom(), barTop) << kPages[tab] << ": " << Describe(control) << " reaches the button bar";
    }
  }
}

TEST_F(SettingsPanelTest, WithTheGamesSettingsThePagesStartAtTheTop) {
  core::settings::PlayerPrefs(m_config.PrefsKey).SetString("Settings", R"({"Version":7})");
  m_vm = Make();
  m_vm->FillPreview(Stage::Ready);
  OpenWindow();
  for (int tab = 0; tab < 5; ++tab) {
    OpenSettings(tab);
    ASSERT_TRUE(m_vm->Settings()->GameSettingsAvailable());
    EXPECT_FALSE(Find("PageMessage")->isVisible());
    EXPECT_EQ(Find(kPages[tab])->y(), 0) << kPages[tab];
  }
}

TEST_F(SettingsPanelTest, MessagesAndPathsStayInsideThePanel) {
  core::settings::PlayerPrefs(m_config.PrefsKey).SetString("Settings", R"({"Version":7})");
  m_vm = Make();
  m_vm->FillPreview(Stage::Ready);
  OpenWindow();
  OpenSettings(4);
  const QRectF panel = OnStage(Find("SettingsPanel"));
  // The longest messages of the button bar: a failed save naming its file, and the running game.
  const QString messages[] = {
      viewmodels::PathText::ShortenWithin(
          "The settings could not be saved: write '/home/a-player-with-a-long-name/Games/Orvandel/.orv/"
          "launcher-prefs.json.orv-tmp': No space left on device"),
      "Close the game first: it saves its own settings on exit and would undo these.",
  };
  QQuickItem* message = Find("BarMessage");
  for (const QString& text : messages) {
    message->setProperty("text", text);
    Settle();
    const QRectF box = OnStage(message);
    const QRectF painted(box.x(), box.y(), message->property("contentWidth").toReal(),
                         message->property("contentHeight").toReal());
    if (const QString pictures = qEnvironmentVariable("ORV_VIEW_PICTURES"); !pictures.isEmpty())
      Picture().save(pictures + QStringLiteral("/bar-message-%1.png").arg(text.size()));
    EXPECT_FALSE(message->property("truncated").toBool()) << text.toStdString();
    EXPECT_TRUE(panel.contains(painted)) << text.toStdString();
    for (QQuickItem* button : Find("ButtonBar")->childItems()) {
      if (button == message) continue;
      EXPECT_FALSE(OnStage(button).intersects(painted)) << text.toStdString() << " meets " << Describe(button);
      EXPECT_TRUE(panel.contains(OnStage(button))) << Describe(button);
    }
  }
  QQuickItem* path = Find("InstallPath");
  path->setProperty("text", QString("/home/a-player-with-a-long-name/").repeated(8) + "Orvandel");
  Settle();
  EXPECT_LE(OnStage(path).right(), panel.right());
}

// The panel is no part of the first frame: it is made in the background once that frame is out, so a
// player who opens it later finds it made.
TEST_F(SettingsPanelTest, IsMadeAfterTheFirstFrameBeforeItOpens) {
  m_vm = Make();
  m_vm->FillPreview(Stage::Ready);
  views::RegisterQmlTypes();
  m_window = std::make_unique<views::MainWindow>(m_vm.get());
  auto panel = [&] { return m_window->rootObject()->findChild<QQuickItem*>(QStringLiteral("SettingsPanel")); };
  EXPECT_EQ(panel(), nullptr);
  // Every frame's synchronisation (the user-interface thread waits meanwhile) looks for a panel on
  // screen, made in part or whole, while the settings are closed.
  std::atomic<int> shownClosed = 0;
  const auto sync = QObject::connect(m_window.get(), &QQuickWindow::beforeSynchronizing, m_window.get(), [&] {
    const QQuickItem* p = panel();
    if (p != nullptr && p->isVisible()) ++shownClosed;
  }, Qt::DirectConnection);
  m_window->show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return panel() != nullptr && panel()->parentItem() != nullptr; }));
  // The making done, and a few frames more.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return panel()->property("settings").value<QObject*>() != nullptr;
  }));
  Settle();
  QObject::disconnect(sync);
  EXPECT_TRUE(m_window->FirstFrameShown());
  EXPECT_FALSE(panel()->isVisible());
  EXPECT_EQ(shownClosed, 0);

  m_vm->SetSettingsOpen(true);
  m_vm->Settings()->Reload();
  m_vm->Settings()->SelectTabCommand()->execute(QStringLiteral("4"));
  Settle();
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(Find("InstallPath")->property("text").toString(), m_vm->Settings()->InstallPath());
  EXPECT_TRUE(Find("LauncherPage")->isVisible());
}

// Open before the first frame (as the preview of a settings tab is), the panel is there at once with
// its values.
TEST_F(SettingsPanelTest, OpenFromTheStartItIsThereAtOnce) {
  m_vm = Make();
  m_vm->FillPreview(Stage::Ready);
  m_vm->SetSettingsOpen(true);
  m_vm->Settings()->Reload();
  m_vm->Settings()->SelectTabCommand()->execute(QStringLiteral("4"));
  views::RegisterQmlTypes();
  m_window = std::make_unique<views::MainWindow>(m_vm.get());
  QQuickItem* panel = m_window->rootObject()->findChild<QQuickItem*>(QStringLiteral("SettingsPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(m_window->FirstFrameShown());
  EXPECT_EQ(Find("InstallPath")->property("text").toString(), m_vm->Settings()->InstallPath());
  EXPECT_FALSE(m_vm->Settings()->InstallPath().isEmpty());
}

}  // namespace
}  // namespace orv::launcher::tests
