#pragma once

#include <QIcon>
#include <QString>

// How the program names itself to the desktop: the desktop entry id, which is also its icon's
// name in the icon theme, for window lists, task switchers and notices.
namespace AppIdentity {

inline const QString kDesktopEntryId = QStringLiteral("com.corvane.Corvane");

// The theme's icon of that name; where no theme has it (not installed, run from the build),
// the pictures the program carries.
QIcon icon();
// Names the program and gives every window its icon; needs the application object.
void apply();
// The carried icon as an image file another process can read (a notification server), kept in
// the program's data folder and written there when missing or changed; "" when it cannot be.
QString iconFile();

} // namespace AppIdentity
