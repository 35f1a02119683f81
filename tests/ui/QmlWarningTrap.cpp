#include "QmlWarningTrap.h"

namespace {
QMutex mutex;
QStringList* collected = nullptr;
} // namespace

QmlWarningTrap::QmlWarningTrap()
{
    QMutexLocker lock(&mutex);
    collected = new QStringList;
    previous_ = qInstallMessageHandler(&QmlWarningTrap::handler);
}

QmlWarningTrap::~QmlWarningTrap()
{
    qInstallMessageHandler(previous_);
    QMutexLocker lock(&mutex);
    delete collected;
    collected = nullptr;
}

QStringList QmlWarningTrap::take()
{
    QMutexLocker lock(&mutex);
    QStringList out = *collected;
    collected->clear();
    return out;
}

void QmlWarningTrap::handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QMutexLocker lock(&mutex);
    if (collected)
        collected->append(message);
}
