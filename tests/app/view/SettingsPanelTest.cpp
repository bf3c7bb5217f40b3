// The settings panel laid out on every tab: while the game's settings are not to be had, its message
// has a line of its own at the top of the page area and meets no control or label of any page; every
// page stays above the button bar.
#include <QQuickItem>
#include <functional>
#include <string>
#include <vector>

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
    ProcessEventsFor(std::chrono::milliseconds(0));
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

}  // namespace
}  // namespace orv::launcher::tests
