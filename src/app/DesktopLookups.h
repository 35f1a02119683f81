#pragma once

class QWindow;

// What the desktop's libraries look up in the home folder the first time a key is typed into a
// text field or a pointer shape is shown, looked up at start instead: a home folder on a share
// that stops answering then holds the window's thread only while it starts, never when the
// user reaches for a way out.
namespace DesktopLookups {

// The key-composition table: unless the user has one of their own, the locale's table is read
// without a look into the home folder. Call before the application object exists.
void composeWithoutHome();

// Every standard pointer shape, loaded for the screen of `window` (which is shown).
void loadPointerShapes(const QWindow& window);

} // namespace DesktopLookups
