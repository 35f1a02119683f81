#pragma once

#include "DescribedError.h"

// Thrown when a cancellation test answered yes between chunks.
class CancellationError : public DescribedError {
public:
    CancellationError() { rememberWhat(); }
    QString errorDescription() const override { return QStringLiteral("The operation was cancelled."); }
    QString debugDescription() const override { return QStringLiteral("CancellationError"); }
    bool operator==(const CancellationError&) const { return true; }
};
