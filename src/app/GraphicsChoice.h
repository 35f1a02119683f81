#pragma once

#include <QString>

// Which scene graph the window draws with: Qt's default (hardware, through OpenGL; Mesa's
// llvmpipe counts) and Vulkan or the software renderer only where no OpenGL context can be made.
// Call with the application object made and before the first window; an explicit
// QT_QUICK_BACKEND or QSG_RHI_BACKEND is left as it is. Either way it makes the process's first
// OpenGL context (unless the software renderer is asked for), whose driver reads its settings
// from the environment then.
namespace GraphicsChoice {
void choose();
// The scene graph a shown window draws with, for the log ("OpenGL", "Vulkan", "Software", ...).
QString nameOf(int graphicsApi);
} // namespace GraphicsChoice
