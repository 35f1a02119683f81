#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects every warning Qt and QML print while it lives, so a test fails on any of them.
class QmlWarningTrap {
public:
    QmlWarningTrap();
    ~QmlWarningTrap();
    QmlWarningTrap(const QmlWarningTrap&) = delete;
    QmlWarningTrap& operator=(const QmlWarningTrap&) = delete;

    QStringList take();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QtMessageHandler previous_ = nullptr;
};
