// Texts from the servers reach the player as they were sent: markup in a news card's title, tag and
// summary (the card's tool tip) and in the channel's notice (the banner and, under maintenance, the
// status line) is shown as literal text, and an image it names is never fetched.
#include <QCursor>
#include <QHostAddress>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWindow>
#include <atomic>
#include <string>
#include <vector>

#include "tests/app/view/ViewFixture.h"

namespace orv::launcher::tests {
namespace {

// Every text item of the window (the tool tips' overlay included) whose text holds `part`.
void TextsHolding(QQuickItem* item, const QString& part, std::vector<QQuickItem*>& out) {
  if (item->inherits("QQuickText") && item->property("text").toString().contains(part)) out.push_back(item);
  for (QQuickItem* child : item->childItems()) TextsHolding(child, part, out);
}

class PlainTextTest : public ViewFixture {};

TEST_F(PlainTextTest, MarkupFromTheWebsiteIsShownAsTextAndFetchesNothing) {
  // Any request for the markup's image would arrive here.
  QTcpServer trap;
  ASSERT_TRUE(trap.listen(QHostAddress::LocalHost));
  int requests = 0;
  QObject::connect(&trap, &QTcpServer::newConnection, [&] {
    ++requests;
    delete trap.nextPendingConnection();
  });
  const std::string markup =
      "<b>Bold</b><img src='http://127.0.0.1:" + std::to_string(trap.serverPort()) + "/x'>";
  m_site.Put("/api/launcher/feed",
             R"({"news":[{"title":")" + markup + R"(","tag":")" + markup + R"(","summary":")" + markup +
                 R"(","url":"https://example.org/a"}],"server":{"online":true,"players":1}})",
             "application/json");

  // The game is installed already, so the run goes straight to the maintenance screen.
  m_channel.Builder.Pointer().Maintenance = true;
  m_channel.Builder.Pointer().Notice = markup;
  Publish("1.0", {{kExe, "client 1.0"}});
  orv::tests::WriteFile(Game() / kExe, "client 1.0");

  m_vm = Make();
  OpenWindow();
  services::Detach(m_vm->StartAsync());
  ASSERT_TRUE(ProcessEventsUntil([&] { return m_vm->News()->Count() == 1 && m_vm->Stage() == Stage::Maintenance; }));

  // The pointer over the card shows its tool tip, the summary.
  QQuickItem* column = Find("NewsColumn");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !column->childItems().isEmpty() && column->childItems()[0]->height() > 0; }));
  QQuickItem* card = column->childItems()[0];
  QCursor::setPos(m_window->screen(), card->mapToGlobal(QPointF(card->width() / 2, card->height() / 2)).toPoint());
  const QString literal = QString::fromStdString(markup);
  const QString tag = literal.toUpper();  // the card shows its tag in capitals
  std::vector<QQuickItem*> shown;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    shown.clear();
    TextsHolding(m_window->contentItem(), literal, shown);
    return shown.size() >= 4;  // the title, the notice, the status and the tool tip
  })) << "the tool tip did not show";
  TextsHolding(m_window->contentItem(), tag, shown);
  EXPECT_GE(shown.size(), 5u);
  for (QQuickItem* text : shown) {
    EXPECT_EQ(text->property("textFormat").toInt(), 0) << text->metaObject()->className() << " shows markup";
  }

  // Whatever would load the image has had its time.
  ProcessEventsFor(std::chrono::milliseconds(1500));
  EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace orv::launcher::tests
