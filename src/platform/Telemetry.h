#pragma once

#include <QMap>
#include <QString>
#include <functional>

// Usage signals: a name and text parameters, fire-and-forget. Nothing is sent unless the
// window configured the client, demo mode is off and no test framework runs the process.
// The default client keeps nothing and sends nothing.
namespace Telemetry {

using Parameters = QMap<QString, QString>;
using Sink = std::function<void(const QString& name, const Parameters& parameters)>;

bool isConfigured();
void setConfigured(bool configured);

// Sends the signal when the send rule allows it.
void signal(const QString& name, const Parameters& parameters, bool demoMode);

// Receives every signal that passes the send rule (the configured client).
void setSink(Sink sink);
// Marks the process as run by a test framework: the send rule then drops every signal.
void setUnderTestFramework(bool underTest);
// Tests see every signal built, before the send rule.
void setObserverForTesting(Sink observer);

} // namespace Telemetry
