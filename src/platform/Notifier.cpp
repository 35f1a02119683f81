#include "Notifier.h"

void Notifier::notify(const QString& title, const QString& body)
{
    if (!isEnabled() || !hasApplicationIdentity())
        return;
    post(title, body);
}

void Notifier::requestAuthorizationIfNeeded()
{
    if (!isEnabled() || !hasApplicationIdentity())
        return;
    requestAuthorization();
}
