// The main view model's stages, texts and update runs against the real engine and the test mirrors.

#include <QThreadPool>

#include "core/AppsAndFeatures.h"
#include "platform/Registry.h"
#include "tests/app/MainViewModelFixture.h"

namespace orv::launcher::tests {
namespace {

using viewmodels::OrbGlyph;
using orv::tests::Fault;
using orv::tests::ReadFile;
using orv::tests::WriteFile;

class MainViewModelTest : public MainViewModelFixture {};

TEST_F(MainViewModelTest, StageTableAndItsNotificationsInOrder) {
  // enabled and busy are not opposites: Playing is neither. The Wait glyph does not settle it
  // either, since Maintenance can be pressed and Playing cannot.
  struct Row {
    Stage stage;
    OrbGlyph glyph;
    bool enabled;
    const char* tip;
    bool busy;
  } rows[] = {
      {Stage::Starting, OrbGlyph::Busy, false, "Updating…", true},
      {Stage::Install, OrbGlyph::Download, true, "Install", false},
      {Stage::SelfUpdate, OrbGlyph::Busy, false, "Updating…", true},
      {Stage::Checking, OrbGlyph::Busy, false, "Updating…", true},
      {Stage::Verifying, OrbGlyph::Busy, false, "Updating…", true},
      {Stage::Downloading, OrbGlyph::Busy, false, "Updating…", true},
      {Stage::Applying, OrbGlyph::Busy, false, "Updating…", true},
      {Stage::Ready, OrbGlyph::Play, true, "Play", false},
      {Stage::Playing, OrbGlyph::Wait, false, "The game is running", false},
      {Stage::Offline, OrbGlyph::Play, true, "Play (update server unreachable)", false},
      {Stage::Maintenance, OrbGlyph::Wait, true, "Server maintenance: press to check again", false},
      {Stage::Error, OrbGlyph::Retry, true, "Try again", false},
  };
  auto vm = Make();
  EXPECT_EQ(vm->Stage(), Stage::Starting);
  EXPECT_EQ(Make(true)->Stage(), Stage::Install);
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.stage));
    // Puts the view model into a stage without an update run, so stages that are hard to reach can
    // be checked as well.
    vm->FillPreview(row.stage);
    vm->News()->Clear();
    EXPECT_EQ(vm->Stage(), row.stage);
    EXPECT_EQ(vm->Glyph(), row.glyph);
    EXPECT_EQ(vm->OrbEnabled(), row.enabled);
    EXPECT_EQ(vm->OrbTip().toStdString(), row.tip);
    EXPECT_EQ(vm->IsBusy(), row.busy);
    EXPECT_EQ(vm->IsInstall(), row.stage == Stage::Install);
    // QML reads the property by its name.
    EXPECT_EQ(vm->property("Stage").toInt(), static_cast<int>(row.stage));
  }

  std::vector<std::string> order;
  auto note = [&](auto signal, const char* name) {
    QObject::connect(vm.get(), signal, vm.get(), [&order, name] { order.push_back(name); });
  };
  note(&MainViewModel::StageChanged, "Stage");
  note(&MainViewModel::GlyphChanged, "Glyph");
  note(&MainViewModel::OrbEnabledChanged, "OrbEnabled");
  note(&MainViewModel::OrbTipChanged, "OrbTip");
  note(&MainViewModel::IsBusyChanged, "IsBusy");
  note(&MainViewModel::IsInstallChanged, "IsInstall");
  note(&MainViewModel::StatusChanged, "Status");
  vm->FillPreview(Stage::Install);
  // The last row left the view model in Error. Going to Install keeps OrbEnabled true and IsBusy
  // false, yet both are notified: a stage change announces everything derived from the stage, with
  // Stage first. Status is listened to as well and must stay silent here.
  EXPECT_EQ(order, (std::vector<std::string>{"Stage", "Glyph", "OrbEnabled", "OrbTip", "IsBusy", "IsInstall"}));
  order.clear();
  vm->FillPreview(Stage::Install);  // equal values notify nothing
  EXPECT_TRUE(order.empty());
}

TEST_F(MainViewModelTest, SizeAndEtaTexts) {
  // The unit is picked from the byte count before rounding, so 1048575 bytes is still "1024 KB"
  // and one byte more is "1.0 MB". Halves round up: 511 / 1024 gives 0 KB and 512 / 1024 gives 1
  // KB. KB has no decimals, MB one and GB two.
  struct SizeCase {
    std::int64_t bytes;
    const char* text;
  } sizes[] = {
      {0, "0 KB"},          {511, "0 KB"},         {512, "1 KB"},
      {1048575, "1024 KB"}, {1048576, "1.0 MB"},   {19293798, "18.4 MB"},
      {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"}, {1331439862, "1.24 GB"}, {4080218931, "3.80 GB"},
  };
  for (const auto& c : sizes) EXPECT_EQ(MainViewModel::Size(c.bytes).toStdString(), c.text) << c.bytes;

  // The time is left / rate in seconds, and a rate of 1.0 or less gives no text. Minutes are cut,
  // not rounded: 3599 s is "59 min left" and 3900 s is 65 minutes, "1 h 5 min left". In the last
  // row the true quotient is about 4.6e18 seconds, far more than the text says, so the time is
  // capped before it is formatted.
  struct EtaCase {
    std::int64_t left;
    double rate;
    const char* text;
  } etas[] = {
      {1000, 1.0, ""},
      {1000, 0.0, ""},
      {59, 1.5, "less than a minute"},
      {118, 2.0, "less than a minute"},
      {120, 2.0, "1 min left"},
      {3599 * 4, 4.0, "59 min left"},
      {3600 * 4, 4.0, "1 h 0 min left"},
      {3900 * 4, 4.0, "1 h 5 min left"},
      {2748779069, 19293798.4, "2 min left"},
      {INT64_MAX, 2.0, "256204778 h 48 min left"},
  };
  for (const auto& c : etas) EXPECT_EQ(MainViewModel::Eta(c.left, c.rate).toStdString(), c.text) << c.left;
}

TEST_F(MainViewModelTest, FirstInstallThenUpdateWalkTheStagesToReady) {
  // A stray file in the game folder does not count as an installed game: the run below still
  // announces an installation.
  WriteFile(Game() / ".keep", "");
  // The entry starts out with the launcher's version, so finding "1.0" in it afterwards proves
  // that the run rewrote it.
  core::AppsAndFeatures::Write(m_layout.Root().string(), m_exe.string(), "1.0.7");
  Publish("1.0");
  auto vm = Make();
  // The trails are attached before the start and hold the values of later changes, so Starting,
  // the stage Make leaves behind, is not in the expected list.
  Trail<Stage> stages(*vm, &MainViewModel::StageChanged, &MainViewModel::Stage);
  Trail<QString> statuses(*vm, &MainViewModel::StatusChanged, &MainViewModel::Status);
  Trail<double> total(*vm, &MainViewModel::TotalProgressChanged, &MainViewModel::TotalProgress);
  ASSERT_TRUE(Complete(vm->StartAsync()));

  EXPECT_EQ(stages.Values(), (std::vector<Stage>{Stage::Checking, Stage::Verifying, Stage::Downloading,
                                                 Stage::Applying, Stage::Ready}));
  const auto& s = statuses.Values();
  // Guards front and back below against an empty list. Four is the number of texts checked.
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s.front(), "Contacting the update server");
  EXPECT_NE(std::find(s.begin(), s.end(), "Installing Orvandel"), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(), "Applying update"), s.end());
  EXPECT_EQ(s.back(), "Ready");
  // The total may stand still but must not fall when one phase gives way to the next.
  EXPECT_TRUE(std::is_sorted(total.Values().begin(), total.Values().end()));
  EXPECT_EQ(vm->TotalProgress(), 1.0);
  EXPECT_EQ(vm->PhaseProgress(), 1.0);
  EXPECT_EQ(vm->Detail(), "");
  EXPECT_EQ(vm->VersionText(), "Game 1.0  ·  Launcher 1.0.7");
  EXPECT_EQ(ReadFile(Game() / kExe), "client 1.0");
  // The installed-programs entry carries the game's version and size.
  const auto registry = platform::Registry::CurrentUser();
  EXPECT_EQ(registry.GetValue(core::AppsAndFeatures::Key, "DisplayVersion")->Text, "1.0");
  // The entry counts whole kilobytes, rounded down: 10 bytes of "client 1.0" and 300,003 of data
  // make 300,013 / 1024 = 292.
  EXPECT_EQ(registry.GetValue(core::AppsAndFeatures::Key, "EstimatedSize")->Number, (10 + 300'003) / 1024u);
  EXPECT_EQ(Log().find("ERROR"), std::string::npos);

  // Raw encoding keeps the download as large as the files: 10 + 600,000 bytes is 585.9 KB, shown
  // as the 586 KB looked for below.
  m_channel.PublishGame("2.0", {{kExe, "client 2.0"}, {"data/a.bin", std::string(600'000, 'b')}},
                        orv::tests::ChannelBuilder::Encoding::Raw);
  // Fresh trails, because the first one still holds "Installing Orvandel" from the first run,
  // which must not appear during an update.
  Trail<QString> later(*vm, &MainViewModel::StatusChanged, &MainViewModel::Status);
  Trail<QString> details(*vm, &MainViewModel::DetailChanged, &MainViewModel::Detail);
  ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
  EXPECT_EQ(vm->Stage(), Stage::Ready);
  const auto& l = later.Values();
  EXPECT_NE(std::find(l.begin(), l.end(), "Downloading update 2.0"), l.end());
  EXPECT_EQ(std::find(l.begin(), l.end(), "Installing Orvandel"), l.end());
  // The download detail reads "<done> / <total>" (a rate only once one is measured).
  const auto& d = details.Values();
  EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](const QString& t) {
    return t.endsWith(" / 586 KB") || t.contains(" / 586 KB   ·   ");
  })) << d.back().toStdString();
  EXPECT_EQ(vm->VersionText(), "Game 2.0  ·  Launcher 1.0.7");
}

TEST_F(MainViewModelTest, EngineReportsOfCheckingAndReadyChangeNothingOnScreen) {
  Publish("1.0");
  auto vm = Make();
  ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
  ASSERT_EQ(vm->Stage(), Stage::Ready);
  // A run that finds everything in place passes Verifying only.
  Trail<Stage> stages(*vm, &MainViewModel::StageChanged, &MainViewModel::Stage);
  ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
  EXPECT_EQ(stages.Values(), (std::vector<Stage>{Stage::Checking, Stage::Verifying, Stage::Ready}));
}

// Offline play needs a readable recorded version, the game executable and no apply journal. Each
// case after the first breaks one of these.
TEST_F(MainViewModelTest, UnreachableServerOffersOfflinePlayOnlyForACompleteInstall) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool offline;
  } cases[] = {
      {"version recorded, game present", [] {}, true},
      {"apply journal left behind", [this] { WriteFile(m_layout.Journal(), "{}"); }, false},
      {"game executable missing", [this] { fs::remove(Game() / kExe); }, false},
      {"install state unreadable", [this] { WriteFile(m_layout.State(), "{ damaged"); }, false},
      {"no version recorded", [this] { fs::remove(m_layout.State()); }, false},
  };
  Publish("1.0");
  {
    // The scope ends the installing view model before the folder it worked on is copied and
    // replaced.
    auto vm = Make();
    ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
    ASSERT_EQ(vm->Stage(), Stage::Ready);
  }
  MirrorsDown();
  // One finished install is saved and put back for each case, since the mirrors are down and
  // nothing could be installed again.
  const fs::path saved = m_dir / "saved";
  fs::copy(m_layout.Root(), saved, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copying over the old folder would not be enough: the journal written by the second case is
    // not in the saved copy and would stay for the third.
    fs::remove_all(m_layout.Root());
    fs::copy(saved, m_layout.Root(), fs::copy_options::recursive);
    // The damage is done before Make, so the new view model finds it from the start, as after a
    // restart.
    c.spoil();
    m_log.Clear();
    auto vm = Make();
    ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
    if (c.offline) {
      EXPECT_EQ(vm->Stage(), Stage::Offline);
      EXPECT_EQ(vm->OrbTip(), "Play (update server unreachable)");
      EXPECT_EQ(vm->Status(), "Update server unreachable — you can still play");
      EXPECT_EQ(vm->Detail(), "");
      // Being offline with a playable game is logged as a warning, with no error line beside it.
      EXPECT_NE(Log().find("WARN  offline: Cannot reach the update server."), std::string::npos) << Log();
      EXPECT_EQ(Log().find("ERROR"), std::string::npos);
    } else {
      EXPECT_EQ(vm->Stage(), Stage::Error);
      EXPECT_EQ(vm->Status(), "Cannot reach the update server. Check your internet connection.");
      EXPECT_EQ(vm->Detail(), "Press the orb to try again. If it keeps failing, use Repair in settings.");
      EXPECT_NE(Log().find("ERROR update failed: "), std::string::npos) << Log();
      EXPECT_EQ(Log().find("offline: "), std::string::npos);
    }
  }
}

TEST_F(MainViewModelTest, AnInstallStateThatCannotBeReadWhileOfflineCountsAsNoVersion) {
  Publish("1.0");
  auto vm = Make();
  ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
  ASSERT_EQ(vm->Stage(), Stage::Ready);
  // The run reads the state, then waits for the first mirror; meanwhile the state file becomes
  // unreadable (a link to itself), and no mirror answers.
  const std::string pointer = m_channel.Builder.PointerPath();
  // With its pointer removed, mirror A has nothing to give once the held request is released, and
  // B answers 503, so the run ends as unreachable.
  m_channel.A.Remove("/" + pointer);
  m_channel.A.SetFault("/" + pointer, {.What = Fault::Kind::Hold, .Times = 1});
  m_channel.B.SetFault(orv::tests::TestChannel::PathOnB(pointer), {.What = Fault::Kind::Status, .Status = 503});
  m_log.Clear();
  // The flag is shared with the detached task, which may outlive this function if an assertion
  // ends the test early.
  auto done = std::make_shared<bool>(false);
  services::Detach(SetWhenDone(vm->RunUpdateAsync(), done));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !m_channel.A.Held().empty(); }));
  fs::remove(m_layout.State());
  // The target is the bare file name, resolved in the link's own folder, so the link leads back to
  // itself. Opening it fails in the file system, unlike a missing file or damaged JSON.
  fs::create_symlink(m_layout.State().filename(), m_layout.State());
  m_channel.A.Release();
  // The wait also ends when an exception escapes the run, because the flag might then never be
  // set. The last check turns that log line into a plain failure.
  ASSERT_TRUE(ProcessEventsUntil([&] { return *done || Log().find("unobserved task") != std::string::npos; }));
  EXPECT_EQ(vm->Stage(), Stage::Error);
  EXPECT_EQ(vm->Status(), "Cannot reach the update server. Check your internet connection.");
  EXPECT_EQ(Log().find("offline: "), std::string::npos) << Log();
  EXPECT_EQ(Log().find("unobserved task"), std::string::npos) << Log();
}

TEST_F(MainViewModelTest, OtherFailuresShowTheirOwnTextOrTheFixedOneAndKeepTheRails) {
  // A release whose file cannot be fetched from any mirror: the engine's own message.
  Publish("1.0");
  for (const auto& [path, bytes] : m_channel.Builder.Stored()) {
    // Only game objects are made to fail. The pointer and the rest are still served, so the run
    // gets past checking and breaks off while fetching files.
    if (path.rfind("objects/", 0) != 0) continue;
    m_channel.A.SetFault("/" + path, {.What = Fault::Kind::Status, .Status = 404});
    // Both mirrors must refuse, otherwise the run would fetch the file from the other one.
    m_channel.B.SetFault(orv::tests::TestChannel::PathOnB(path), {.What = Fault::Kind::Status, .Status = 404});
  }
  auto vm = Make();
  ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
  EXPECT_EQ(vm->Stage(), Stage::Error);
  EXPECT_FALSE(vm->Status().isEmpty());
  EXPECT_NE(vm->Status(), "Something went wrong while updating.");
  EXPECT_NE(Log().find("ERROR update failed: "), std::string::npos);
  // A failure leaves the bar where the run stopped: neither emptied nor filled.
  const double total = vm->TotalProgress();
  EXPECT_GT(total, 0.0);
  EXPECT_LT(total, 1.0);

  // A failure that is not meant for the player: the fixed text. The game folder is a file.
  m_channel.A.ClearFaults();
  m_channel.B.ClearFaults();
  // The mirrors work again at this point, so the file in the folder's place is what makes this run
  // fail. The same view model is used, which shows that a run can start from Error.
  fs::remove_all(Game());
  WriteFile(Game(), "not a folder");
  ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
  EXPECT_EQ(vm->Stage(), Stage::Error);
  EXPECT_EQ(vm->Status(), "Something went wrong while updating.");
}

TEST_F(MainViewModelTest, MaintenanceShowsTheNoticeAndChecksAgainOnItsOwn) {
  // A hostile notice: markup, control characters and length (as long as a pointer may be) reach the
  // screen as they are.
  std::string hostile = "<b>Back</b> <a href='x'>soon</a>\x01\x1b[31m\r\n";
  // The padding is worked out from the length of the prefix, so the notice is exactly 60,000
  // bytes.
  hostile += std::string(60'000 - hostile.size(), 'n');
  struct Case {
    std::optional<std::string> notice;
    // The notice itself becomes the status, and the fixed text stands in when there is none.
    std::string status;
  } cases[] = {{std::nullopt, "The server is under maintenance"}, {hostile, hostile}};
  for (const Case& c : cases) {
    m_channel.Builder.Pointer().Maintenance = true;
    m_channel.Builder.Pointer().Notice = c.notice;
    Publish("1.0");
    auto options = Fast();
    // The short wait lets several rechecks happen within the test without a press of the orb.
    options.MaintenanceRecheck = 50ms;
    auto vm = Make(false, std::nullopt, options);
    ASSERT_TRUE(Complete(vm->RunUpdateAsync()));
    EXPECT_EQ(vm->Stage(), Stage::Maintenance);
    // Compared inside EXPECT_TRUE so that a mismatch prints the first 80 characters and not the
    // whole 60,000.
    EXPECT_TRUE(vm->Status().toStdString() == c.status) << vm->Status().left(80).toStdString();
    // A missing notice is a null string, which is distinct from an empty one.
    EXPECT_EQ(vm->Notice().isNull(), !c.notice.has_value());
    if (c.notice) {
      EXPECT_TRUE(vm->Notice().toStdString() == *c.notice);
    }
    EXPECT_EQ(vm->OrbTip(), "Server maintenance: press to check again");

    // While the channel says maintenance, the launcher looks again after each wait.
    const std::size_t before = PointerRequests();
    // One more request could be a single recheck. Two show that the wait is started again after
    // each look.
    ASSERT_TRUE(ProcessEventsUntil([&] { return PointerRequests() >= before + 2; }));
    // Maintenance ends: the next look finds the game ready.
    m_channel.Builder.Pointer().Maintenance = false;
    m_channel.Builder.Pointer().Notice.reset();
    Publish("1.0");
    ASSERT_TRUE(ProcessEventsUntil([&] { return vm->Stage() == Stage::Ready; }));
    EXPECT_TRUE(vm->Notice().isNull());
    const std::size_t settled = PointerRequests();
    // 200 ms is four recheck waits of 50 ms, so a timer still running after Ready would show up as
    // further requests.
    ProcessEventsFor(200ms);
    EXPECT_EQ(PointerRequests(), settled);
  }
}

TEST_F(MainViewModelTest, ASecondRunDuringARunDoesNothingAndACancelledRunLeavesTheScreen) {
  Publish("1.0");
  auto vm = Make();
  const std::string pointer = "/" + m_channel.Builder.PointerPath();
  // Parks the first run at its pointer request, which keeps it in Checking while the second one is
  // tried.
  m_channel.A.SetFault(pointer, {.What = Fault::Kind::Hold});
  auto first = std::make_shared<bool>(false);
  services::Detach(SetWhenDone(vm->RunUpdateAsync(), first));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !m_channel.A.Held().empty(); }));
  EXPECT_EQ(vm->Stage(), Stage::Checking);

  ASSERT_TRUE(Complete(vm->RunUpdateAsync()));  // returns at once
  EXPECT_FALSE(*first);
  EXPECT_EQ(vm->Stage(), Stage::Checking);
  // The fault goes before the release, so no later request for the pointer is held again.
  m_channel.A.ClearFaults();
  m_channel.A.Release();
  ASSERT_TRUE(ProcessEventsUntil([&] { return *first; }));
  EXPECT_EQ(vm->Stage(), Stage::Ready);
  // The second call returned without asking for the pointer, so the request of the first run is
  // the only one.
  EXPECT_EQ(PointerRequests(), 1u);

  // The window closes during a download: nothing is shown or logged.
  m_channel.PublishGame("2.0", {{kExe, "client 2.0"}, {"data/big.bin", std::string(2'000'000, 'z')}},
                        orv::tests::ChannelBuilder::Encoding::Raw);
  for (const auto& [path, bytes] : m_channel.Builder.Stored()) {
    // The object is found by its size, which works because Raw stores the file's 2,000,000 bytes
    // as they are.
    if (bytes.size() != 2'000'000) continue;
    // Both mirrors stall after 100,000 bytes, so the run cannot finish by changing mirrors before
    // it is cancelled.
    for (auto* mirror : {&m_channel.A, &m_channel.B})
      mirror->SetFault((mirror == &m_channel.A ? "/" + path : orv::tests::TestChannel::PathOnB(path)),
                       {.What = Fault::Kind::StallAfter, .Bytes = 100'000, .Delay = 60s});
  }
  auto second = std::make_shared<bool>(false);
  services::Detach(SetWhenDone(vm->RunUpdateAsync(), second));
  ASSERT_TRUE(ProcessEventsUntil([&] { return vm->Stage() == Stage::Downloading; }));
  // Taken just before the cancel, so the checks below can tell whether the ending run still
  // touched the screen.
  const QString status = vm->Status(), detail = vm->Detail();
  const double phase = vm->PhaseProgress(), total = vm->TotalProgress();
  vm->CancelRun();
  ASSERT_TRUE(ProcessEventsUntil([&] { return *second; }));
  // The stage stays at Downloading: a cancelled run goes neither to Ready nor to Error.
  EXPECT_EQ(vm->Stage(), Stage::Downloading);
  EXPECT_EQ(vm->Status(), status);
  EXPECT_EQ(vm->PhaseProgress(), phase);
  EXPECT_EQ(vm->TotalProgress(), total);
  EXPECT_EQ(vm->Detail(), detail);
  EXPECT_EQ(Log().find("ERROR"), std::string::npos) << Log();
}

TEST_F(MainViewModelTest, AViewModelGoneDuringARunAndAFeedLoadIsLeftAlone) {
  m_channel.PublishGame("1.0", {{kExe, "client"}, {"data/big.bin", std::string(2'000'000, 'q')}},
                        orv::tests::ChannelBuilder::Encoding::Raw);
  for (const auto& [path, bytes] : m_channel.Builder.Stored()) {
    if (bytes.size() != 2'000'000) continue;
    // Slows the big file so that the run is still downloading when the view model is destroyed.
    m_channel.A.SetFault("/" + path, {.What = Fault::Kind::Slow, .Bytes = 16'384, .Delay = 5ms});
  }
  // The feed request is held too, so two separate tasks are still open at that moment.
  m_site.SetFault("/api/launcher/feed", {.What = Fault::Kind::Hold});
  auto vm = Make();
  services::Detach(vm->StartAsync());
  ASSERT_TRUE(ProcessEventsUntil([&] { return vm->Stage() == Stage::Downloading; }));
  vm.reset();
  m_site.Release();
  // The engine stops at its next look at the cancelled run and the feed arrives; their results and
  // last reports find nobody.
  ASSERT_TRUE(ProcessEventsUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
  ProcessEventsFor(100ms);
  EXPECT_EQ(Log().find("unobserved task"), std::string::npos) << Log();
}

}  // namespace
}  // namespace orv::launcher::tests
