#include "app/views/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QEasingCurve>
#include <QFileDialog>
#include <QFont>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QScreen>
#include <QSurfaceFormat>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/App.h"
#include "app/services/FocusServer.h"
#include "app/services/NewsImageProvider.h"
#include "app/views/ArtImageProvider.h"
#include "app/viewmodels/MainViewModel.h"
#include "app/viewmodels/Stage.h"
#include "app/views/ArtCells.h"
#include "app/views/EmberLayer.h"
#include "core/Log.h"
#include "core/PathUtil.h"

namespace orv::launcher::views {

namespace {

const QUrl kScreen(QStringLiteral("qrc:/Orvandel/views/MainScreen.qml"));

constexpr int kStageWidth = 1536;
constexpr int kStageHeight = 1024;
constexpr double kMaxScale = 0.72;
constexpr int kSpinIntervalMs = 33;
constexpr double kSpinStepDegrees = 12;
constexpr int kPreviewSettleMs = 1500;

constexpr int kPulseMs = 3200;
constexpr int kHaloMs = 2400;

// An endless there-and-back key-frame animation at `ms` since its start: `from` to `to` over
// `durationMs`, then back, eased sine in-out both ways.
double Alternating(double from, double to, int durationMs, qint64 ms) {
  static const QEasingCurve ease(QEasingCurve::InOutSine);
  const qint64 leg = ms % (2 * static_cast<qint64>(durationMs));
  const double forward = static_cast<double>(leg) / durationMs;
  const double progress = forward <= 1 ? forward : 2 - forward;
  return from + (to - from) * ease.valueForProgress(progress);
}

}  // namespace

std::unique_ptr<QQmlEngine> MainWindow::MakeEngine() {
  auto engine = std::make_unique<QQmlEngine>();
  engine->addImportPath(QStringLiteral("qrc:/"));
  ArtImageProvider::Start();
  engine->addImageProvider(QString::fromLatin1(ArtImageProvider::Name), new ArtImageProvider);
  engine->addImageProvider(QString::fromLatin1(services::NewsImageProvider::Name), new services::NewsImageProvider);
  // Compiled now; the window's own component finds it in the engine's cache, while this one keeps it
  // there.
  new QQmlComponent(engine.get(), kScreen, QQmlComponent::PreferSynchronous, engine.get());
  return engine;
}

MainWindow::MainWindow(QObject* dataContext, std::unique_ptr<QQmlEngine> engine)
    : QQuickView(engine != nullptr ? engine.get() : (engine = MakeEngine()).get(), nullptr),
      m_viewModel(qobject_cast<viewmodels::MainViewModel*>(dataContext)) {
  // The view does not own an engine it is given: it goes with the window, after the window's items.
  engine.release()->setParent(this);

  // The window's default face, the first of these that the system has; before the view loads, so every
  // text and control without a face of its own takes it.
  QFont font = QGuiApplication::font();
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("Ubuntu"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  QGuiApplication::setFont(font);

  setTitle(QStringLiteral("Orvandel"));
  setIcon(QIcon(QStringLiteral(":/Assets/app.ico")));
  setFlags(Qt::Window | Qt::FramelessWindowHint);
  QSurfaceFormat surface = format();
  surface.setAlphaBufferSize(8);
  setFormat(surface);
  setColor(Qt::transparent);
  setResizeMode(QQuickView::SizeRootObjectToView);

  setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(dataContext)},
                        {QStringLiteral("mainWindow"), QVariant::fromValue(static_cast<QObject*>(this))}});
  setSource(kScreen);
  for (const auto& e : errors()) core::Log::Error("view: " + e.toString().toStdString());

  if (QQuickItem* root = rootObject()) {
    m_stage = root->findChild<QQuickItem*>(QStringLiteral("Stage"));
    m_orbHalo = root->findChild<QQuickItem*>(QStringLiteral("OrbHalo"));
    m_embers = root->findChild<EmberLayer*>(QStringLiteral("Embers"));
    m_orbCoreScale = root->findChild<QObject*>(QStringLiteral("OrbCoreScale"));
    m_glyphRotation = root->findChild<QObject*>(QStringLiteral("GlyphRotation"));
  }

  // The swap is told on the render thread; the flag changes on this one.
  connect(this, &QQuickWindow::frameSwapped, this, [this] {
    m_firstFrameShown = true;
    emit FirstFrameShownChanged();
  }, static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  SizeToScreen();
  StartOrbAnimations();
  App::SetMainWindow(this);
}

MainWindow::~MainWindow() {
  if (App::MainWindow() == this) App::SetMainWindow(nullptr);
}

QSize MainWindow::SizeFor(std::optional<QSizeF> workingArea) {
  double s = kMaxScale;
  if (workingArea) {
    const double sx = workingArea->width() * 0.94 / kStageWidth;
    const double sy = workingArea->height() * 0.94 / kStageHeight;
    s = std::min({sx, sy, kMaxScale});
  }
  // std::nearbyint rounds halves to even in the default rounding mode.
  return {static_cast<int>(std::nearbyint(kStageWidth * s)), static_cast<int>(std::nearbyint(kStageHeight * s))};
}

void MainWindow::SizeToScreen() {
  // Qt's available geometry is already in device-independent pixels (the device pixels divided by the
  // scale factor).
  QScreen* screen = QGuiApplication::primaryScreen();
  std::optional<QSizeF> area;
  if (screen != nullptr) area = QSizeF(screen->availableGeometry().size());
  const QSize size = SizeFor(area);
  setMinimumSize(size);
  setMaximumSize(size);
  resize(size);
  if (screen != nullptr) {
    const QRect geo = screen->availableGeometry();
    setPosition(geo.x() + (geo.width() - size.width()) / 2, geo.y() + (geo.height() - size.height()) / 2);
  }
}

double MainWindow::PulseScale(qint64 ms) { return Alternating(1.0, 1.035, kPulseMs, ms); }

double MainWindow::HaloOpacity(qint64 ms) { return Alternating(0.35, 0.85, kHaloMs, ms); }

double MainWindow::SpinAngle(qint64 ms) {
  return std::fmod(kSpinStepDegrees * static_cast<double>(ms / kSpinIntervalMs), 360.0);
}

void MainWindow::StartOrbAnimations() {
  // The orb moves on the embers' steps: the whole stage then changes at most 30 times a second, on
  // the same frames, while every value is the one its animation or timer gives at that moment.
  if (m_embers != nullptr) connect(m_embers, &EmberLayer::stepped, this, &MainWindow::ApplyMotion);
  connect(this, &QWindow::windowStateChanged, this, &MainWindow::UpdateMotion);
  connect(this, &MainWindow::opened, this, &MainWindow::UpdateMotion);
  if (m_viewModel != nullptr) {
    connect(m_viewModel, &viewmodels::MainViewModel::StageChanged, this, &MainWindow::UpdateMotion);
    connect(m_viewModel, &viewmodels::MainViewModel::GlyphChanged, this, &MainWindow::UpdateMotion);
  }
  UpdateMotion();
}

bool MainWindow::Paused() const {
  // The window state alone: `visibility()` follows it only after windowStateChanged has been
  // handled, so on a restore it would still read Minimized and nothing would trigger again.
  if (windowStates().testFlag(Qt::WindowMinimized)) return true;
  return m_viewModel != nullptr && m_viewModel->Stage() == viewmodels::Stage::Playing;
}

void MainWindow::UpdateMotion() {
  const bool paused = Paused();
  // The layer does nothing when the flag does not change.
  if (m_embers != nullptr) m_embers->SetPaused(paused);

  bool spins = false;
  if (paused) {
    m_motionRunning = false;
  } else {
    if (!m_motionRunning) {
      // Both start from their first key frame.
      m_motionClock.start();
      m_motionRunning = true;
    }
    spins = m_viewModel != nullptr && m_viewModel->Glyph() == viewmodels::OrbGlyph::Busy;
  }

  if (spins) {
    // The spin's 33 ms ticks count from here; a spin that runs goes on.
    if (!m_spinning) m_spinClock.start();
    m_spinning = true;
  } else if (m_spinning) {
    m_spinning = false;
    SetGlyphAngle(0);
  }
  ApplyMotion();
}

void MainWindow::ApplyMotion() {
  if (!m_motionRunning) return;
  const qint64 ms = m_motionClock.elapsed();
  if (m_orbCoreScale != nullptr) {
    const double s = PulseScale(ms);
    m_orbCoreScale->setProperty("xScale", s);
    m_orbCoreScale->setProperty("yScale", s);
  }
  if (m_orbHalo != nullptr) m_orbHalo->setOpacity(HaloOpacity(ms));
  if (m_spinning) SetGlyphAngle(SpinAngle(m_spinClock.elapsed()));
}

void MainWindow::SetGlyphAngle(double angle) {
  if (m_glyphRotation != nullptr) m_glyphRotation->setProperty("angle", angle);
}

void MainWindow::showEvent(QShowEvent* event) {
  QQuickView::showEvent(event);
  // A second start asks this window to the front through the focus socket. A preview is no launcher
  // that a second start should reach, and must not take the socket of one that runs.
  if (m_focusServer == nullptr && !m_preview) m_focusServer = new services::FocusServer(this, title(), this);
  // After show() has returned, so that handlers may show, hide or render without re-entering it.
  QMetaObject::invokeMethod(this, &MainWindow::opened, Qt::QueuedConnection);
}

void MainWindow::OnDragPressed() {
  if (!startSystemMove()) core::Log::Warn("window: the window manager does not move windows");
}

void MainWindow::OnMinimize() { showMinimized(); }

void MainWindow::OnClose() {
  // A run in progress stops; a finished one is unaffected.
  if (m_viewModel != nullptr) m_viewModel->Cts().Cancel();
  close();
}

void MainWindow::OnBackdropPressed() {
  if (m_viewModel != nullptr && m_viewModel->SettingsOpen()) m_viewModel->SetSettingsOpen(false);
}

void MainWindow::OnPickFolder() { PickFolder(QStringLiteral("Install Orvandel in…"), false); }

void MainWindow::OnLocateExisting() { PickFolder(QStringLiteral("Find your Orvandel folder"), true); }

QString MainWindow::PickerFolder(const QString& proposed) {
  std::filesystem::path folder = core::PathUtil::Normalize(proposed.toStdString());
  std::error_code ec;
  while (!std::filesystem::is_directory(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
  return QString::fromStdString(folder.string());
}

void MainWindow::PickFolder(const QString& title, bool locate) {
  // The picker is a widget dialog; an application without widgets has no picker and picks nothing.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || m_pickerOpen) return;
  // A folder picked now would change nothing: the install under way hands over when it is done.
  if (m_viewModel != nullptr && m_viewModel->Installing()) return;
  auto* dialog = new QFileDialog(nullptr, title);
  // Where the install would go, not wherever the launcher happened to be started from.
  if (m_viewModel != nullptr) dialog->setDirectory(PickerFolder(m_viewModel->InstallFolder()));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setWindowModality(Qt::ApplicationModal);
  m_pickerOpen = true;
  connect(dialog, &QObject::destroyed, this, [this] { m_pickerOpen = false; });
  // Read on acceptance: the widget dialog (unlike a native one) does not emit urlsSelected.
  connect(dialog, &QDialog::accepted, this, [this, dialog, locate] {
    const QList<QUrl> urls = dialog->selectedUrls();
    if (urls.isEmpty() || !urls.first().isLocalFile() || m_viewModel == nullptr) return;
    const QString path = QDir::toNativeSeparators(urls.first().toLocalFile());
    if (locate) m_viewModel->LocateExisting(path);
    else m_viewModel->SetInstallFolder(path);
  });
  dialog->open();
  if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(this);
}

void MainWindow::RenderPreviewAndExit(const QString& pngPath) {
  // The picture is the stage, not the screen: keep the pointer from hovering anything on it.
  setFlag(Qt::WindowTransparentForInput, true);
  m_preview = true;
  // The stage is drawn at its own size, not the window's: its still pictures are read from the full
  // pictures again, filtered, rather than from copies scaled to the window.
  if (m_stage != nullptr)
    for (ArtCells* art : m_stage->findChildren<ArtCells*>()) art->SetSharp(false);
  auto started = std::make_shared<bool>(false);
  auto start = [this, pngPath, started] {
    if (*started) return;
    *started = true;
    QTimer::singleShot(kPreviewSettleMs, this, [this, pngPath] { RenderPreview(pngPath); });
  };
  if (isVisible()) start();
  else connect(this, &MainWindow::opened, this, start);
}

void MainWindow::RenderPreview(const QString& pngPath) {
  auto fail = [](const std::string& why) {
    core::Log::Error("preview: " + why);
    for (QWindow* w : QGuiApplication::topLevelWindows()) w->destroy();
    QCoreApplication::exit(1);
  };
  if (m_stage == nullptr) return fail("the view has no stage");
  const QSharedPointer<QQuickItemGrabResult> grab = m_stage->grabToImage(QSize(kStageWidth, kStageHeight));
  if (grab == nullptr) return fail("the stage could not be rendered");
  connect(grab.data(), &QQuickItemGrabResult::ready, this, [grab, pngPath, fail] {
    const QImage image = grab->image();
    if (image.isNull()) return fail("the stage could not be rendered");
    if (!image.save(pngPath, "PNG")) return fail("could not write " + pngPath.toStdString());
    App::Shutdown();
  });
}

}  // namespace orv::launcher::views
