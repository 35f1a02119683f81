/*
 * Returns the switch passed to setSharedForTesting while it is non-null, else a static do-nothing
 * switch; passing nullptr restores the default, and the caller keeps the passed switch alive.
 */
#include "IndexingSwitch.h"

namespace {

class NoIndexingSwitch : public IndexingSwitch {
public:
    void setIndexing(const QString&, bool) override {}
};

IndexingSwitch*& sharedOverride()
{
    static IndexingSwitch* indexingSwitch = nullptr;
    return indexingSwitch;
}

} // namespace

IndexingSwitch& IndexingSwitch::shared()
{
    if (sharedOverride())
        return *sharedOverride();
    static NoIndexingSwitch noSwitch;
    return noSwitch;
}

void IndexingSwitch::setSharedForTesting(IndexingSwitch* indexingSwitch)
{
    sharedOverride() = indexingSwitch;
}
