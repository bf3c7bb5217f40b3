#pragma once
// The commands the views bind to: a QObject with a `canExecute` property and an invokable `execute`.
// A view model creates each command on first use and keeps it.
#include <QObject>
#include <QVariant>
#include <functional>

#include <QCoroTask>

namespace orv::launcher::viewmodels {

class Command : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool canExecute READ canExecute NOTIFY canExecuteChanged)

 public:
  using QObject::QObject;
  virtual bool canExecute() const = 0;
  Q_INVOKABLE virtual void execute(const QVariant& parameter = {}) = 0;

 signals:
  void canExecuteChanged();
};

// Runs a plain function; `canRun` (when given) decides canExecute. Call RaiseCanExecuteChanged when
// what it reads has changed.
class RelayCommand final : public Command {
  Q_OBJECT

 public:
  RelayCommand(std::function<void(const QVariant&)> run, std::function<bool()> canRun, QObject* parent);
  bool canExecute() const override;
  void execute(const QVariant& parameter = {}) override;
  void RaiseCanExecuteChanged() { emit canExecuteChanged(); }

 private:
  std::function<void(const QVariant&)> m_run;
  std::function<bool()> m_canRun;
};

// Runs a coroutine; it cannot execute while its previous execution is still running. A failure that
// escapes the coroutine is logged as an unobserved task.
class AsyncCommand final : public Command {
  Q_OBJECT

 public:
  AsyncCommand(std::function<QCoro::Task<>(QVariant)> run, QObject* parent);
  bool canExecute() const override { return !m_running; }
  void execute(const QVariant& parameter = {}) override;
  bool IsRunning() const { return m_running; }

 private:
  QCoro::Task<> Run(QVariant parameter);

  std::function<QCoro::Task<>(QVariant)> m_run;
  bool m_running = false;
};

}  // namespace orv::launcher::viewmodels
