#pragma once

class QWindow;

// What the desktop's libraries look up in the home folder the first time a key is typed into a
// text field, a pointer shape is shown or something new is drawn, looked up at start or not at
// all: a home folder on a share that stops answering then holds the window's thread only while
// it starts, never when the user reaches for a way out.
namespace DesktopLookups {

// The key-composition table: unless the user has one of their own, the locale's table is read
// without a look into the home folder. Call before the application object exists.
void composeWithoutHome();
// The programs started once the table is read (the desktop's, for a link) find the user's own
// value. Call once the application object exists.
void userComposeAfterReading();

// The drawing keeps no cache of compiled shaders (Qt's, the graphics driver's) on a network or
// user-space filesystem: the render thread reads it whenever something new is drawn, and the
// window's thread waits for each frame. Call before the application object exists.
void drawWithoutRemoteCaches();

// Every standard pointer shape, loaded for the screen of `window` (which is shown).
void loadPointerShapes(const QWindow& window);

} // namespace DesktopLookups
