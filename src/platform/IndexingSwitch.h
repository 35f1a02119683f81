#pragma once

#include <QString>

// Switches search indexing of a volume off and on. Linux desktops index nothing that this
// program must switch, so the default does nothing; tests record the calls.
class IndexingSwitch {
public:
    virtual ~IndexingSwitch() = default;
    // Starts the change in the background and returns at once; failures are not reported.
    virtual void setIndexing(const QString& mountPath, bool enabled) = 0;

    static IndexingSwitch& shared();
    static void setSharedForTesting(IndexingSwitch* indexingSwitch);
};
