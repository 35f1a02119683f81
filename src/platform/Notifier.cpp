#include "Notifier.h"

#include "utilities/UserText.h"

void Notifier::notify(const QString& title, const QString& body)
{
    if (!isEnabled() || !hasApplicationIdentity())
        return;
    // A notice shows plain text: the marks that set names apart in the window would show there.
    post(UserText::plain(title), UserText::plain(body));
}

void Notifier::requestAuthorizationIfNeeded()
{
    if (!isEnabled() || !hasApplicationIdentity())
        return;
    requestAuthorization();
}
