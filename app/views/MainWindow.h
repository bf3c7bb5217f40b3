#pragma once
// The launcher's single window: frameless and transparent, sized once to the screen, holding the
// 1536 x 1024 stage scaled uniformly. It moves when the frame art is dragged, minimises and closes from
// its art buttons, closes the settings panel on a press of the dimming backdrop, opens the two folder
// pickers of the install prompt, runs the orb's pulse, halo and glyph spin (and pauses every motion while
// minimised or while the game runs), and in the preview mode draws the stage into a PNG file and exits.
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QQuickItem;

namespace orv::launcher::viewmodels {
class MainViewModel;
}

namespace orv::launcher::views {

class EmberLayer;

class MainWindow : public QQuickView {
  Q_OBJECT
  // Whether the first frame has been shown: what the view does not need for that frame is made after it.
  Q_PROPERTY(bool FirstFrameShown READ FirstFrameShown NOTIFY FirstFrameShownChanged)

 public:
  // `dataContext` is the main view model (any other object shows its properties but disables the
  // window's own use of the view model: closing only closes, picked folders are ignored, and the
  // motion follows the window state alone).
  // `engine` is one MakeEngine made (the window takes it over); without one the window makes its own.
  explicit MainWindow(QObject* dataContext, std::unique_ptr<QQmlEngine> engine = nullptr);
  ~MainWindow() override;

  // Once the window has opened and settled, renders the stage at 1536 x 1024 into `pngPath` and ends
  // the application. A picture that cannot be made or written is logged and ends it with exit code 1.
  void RenderPreviewAndExit(const QString& pngPath);

  // A QML engine with the view's imports and picture providers and the view compiled into it, which
  // needs no window: made while the program waits to know how windows are drawn.
  static std::unique_ptr<QQmlEngine> MakeEngine();

  // The window size for a screen's working area (device-independent pixels), or for no screen.
  static QSize SizeFor(std::optional<QSizeF> workingArea);
  // Where the folder pickers open for the proposed install folder: that folder, or its nearest
  // ancestor that is a folder.
  static QString PickerFolder(const QString& proposed);

  // The orb's motion at `ms` milliseconds since it started: the core's pulse scale (1 to 1.035 and
  // back over 3.2 s each way), the halo's opacity (0.35 to 0.85 and back over 2.4 s each way), both
  // eased sine in-out; and the glyph's angle after `ms` of spinning (12 degrees every 33 ms).
  static double PulseScale(qint64 ms);
  static double HaloOpacity(qint64 ms);
  static double SpinAngle(qint64 ms);

  // The handlers the view's buttons call (exposed to QML as the context property `mainWindow`).
  Q_INVOKABLE void OnMinimize();
  Q_INVOKABLE void OnClose();
  Q_INVOKABLE void OnBackdropPressed();
  Q_INVOKABLE void OnPickFolder();
  Q_INVOKABLE void OnLocateExisting();
  Q_INVOKABLE void OnDragPressed();

  bool FirstFrameShown() const { return m_firstFrameShown; }

 signals:
  // Every time the window is shown (the start-up runs its own work once).
  void opened();
  void FirstFrameShownChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void UpdateMotion();
  void ApplyMotion();

 private:
  void SizeToScreen();
  void StartOrbAnimations();
  void PickFolder(const QString& title, bool locate);
  void SetGlyphAngle(double angle);
  void RenderPreview(const QString& pngPath);
  bool Paused() const;

  bool m_firstFrameShown = false;
  // Since the pulse and halo started, and since the glyph began to spin.
  QElapsedTimer m_motionClock;
  QElapsedTimer m_spinClock;
  bool m_motionRunning = false;
  bool m_spinning = false;
  QPointer<viewmodels::MainViewModel> m_viewModel;
  QPointer<QQuickItem> m_stage;
  QPointer<QQuickItem> m_orbHalo;
  QPointer<EmberLayer> m_embers;
  QPointer<QObject> m_orbCoreScale;
  QPointer<QObject> m_glyphRotation;
  QObject* m_focusServer = nullptr;
  bool m_preview = false;
  bool m_pickerOpen = false;
};

}  // namespace orv::launcher::views
