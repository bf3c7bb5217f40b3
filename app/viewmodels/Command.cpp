/*
 * Implements the two commands: one calls a plain function if its condition allows, the other
 * starts a coroutine and blocks itself until that ends. The running flag changes around the
 * awaited task, with a notification at both ends.
 */
#include "app/viewmodels/Command.h"

#include <QPointer>

#include "app/services/Detach.h"

namespace orv::launcher::viewmodels {

RelayCommand::RelayCommand(std::function<void(const QVariant&)> run, std::function<bool()> canRun,
                           QObject* parent)
    : Command(parent), m_run(std::move(run)), m_canRun(std::move(canRun)) {}

bool RelayCommand::canExecute() const { return !m_canRun || m_canRun(); }

void RelayCommand::execute(const QVariant& parameter) {
  if (canExecute()) m_run(parameter);
}

AsyncCommand::AsyncCommand(std::function<QCoro::Task<>(QVariant)> run, QObject* parent)
    : Command(parent), m_run(std::move(run)) {}

void AsyncCommand::execute(const QVariant& parameter) {
  if (m_running) return;
  services::Detach(Run(parameter));
}

// The parameter is taken by value because the coroutine can outlive the caller's reference.
QCoro::Task<> AsyncCommand::Run(QVariant parameter) {
  QPointer<AsyncCommand> self(this);
  m_running = true;
  emit canExecuteChanged();
  struct Done {
    QPointer<AsyncCommand> command;
    // Runs on success, on an exception and after the command was deleted during the wait, hence
    // the QPointer.
    ~Done() {
      if (command) {
        command->m_running = false;
        emit command->canExecuteChanged();
      }
    }
  } done{self};
  // The task is a named local: g++ 12 destroys a temporary awaited in place twice.
  auto task = m_run(std::move(parameter));
  co_await std::move(task);
}

}  // namespace orv::launcher::viewmodels
