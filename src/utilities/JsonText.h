#pragma once

#include <QString>
#include <QByteArray>

// Writers for JSON whose byte layout is fixed: compact, "/" escaped as "\/", other
// characters escaped only where JSON requires, non-ASCII written as UTF-8.
namespace JsonText {

QByteArray string(const QString& text);
// Shortest text that reads back as the same double.
QByteArray number(double value);
QByteArray integer(qint64 value);

} // namespace JsonText
