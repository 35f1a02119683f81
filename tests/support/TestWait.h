#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

// Pumps the main loop until the predicate holds; false after a generous limit. A predicate that
// held is not asked again: many act or look outside (a key pressed, a window searched for), and a
// second answer could undo the first.
template<typename Predicate>
bool waitUntil(Predicate predicate, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    bool held = predicate();
    while (!held && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        held = predicate();
    }
    return held;
}

// Bytes that differ per seed, the same for the same seed.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}
