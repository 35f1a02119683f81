/*
 * Picks the Qt Quick graphics API before the first window. A working OpenGL context keeps Qt's
 * default. Only when no context can be made and no backend variable is set does it pick Vulkan, if
 * an instance can be created on xcb or Wayland, or else the software renderer. nameOf turns a
 * graphics API value into a name for the log.
 */
#include "GraphicsChoice.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGui/qtgui-config.h>
#if QT_CONFIG(vulkan)
#include <QVulkanInstance>
#endif

namespace {

bool openGlWorks()
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    // A context counts as working only once it can be made current on a valid offscreen surface.
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    context.doneCurrent();
    return true;
}

// Only the desktop platforms make Vulkan windows; the others would only warn.
bool vulkanWorks()
{
#if QT_CONFIG(vulkan)
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb" && !platform.startsWith(u"wayland"))
        return false;
    QVulkanInstance instance;
    return instance.create();
#else
    return false;
#endif
}

} // namespace

namespace GraphicsChoice {

void choose()
{
    if (qEnvironmentVariable("QT_QUICK_BACKEND") == u"software")
        return;
    const bool openGl = openGlWorks();
    // A backend variable that is set wins even when OpenGL failed.
    if (openGl || !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return;
    QQuickWindow::setGraphicsApi(vulkanWorks() ? QSGRendererInterface::Vulkan : QSGRendererInterface::Software);
}

QString nameOf(int graphicsApi)
{
    switch (QSGRendererInterface::GraphicsApi(graphicsApi)) {
    case QSGRendererInterface::Software:
        return QStringLiteral("Software");
    case QSGRendererInterface::OpenGL:
        return QStringLiteral("OpenGL");
    case QSGRendererInterface::Vulkan:
        return QStringLiteral("Vulkan");
    default:
        return QStringLiteral("other (%1)").arg(graphicsApi);
    }
}

} // namespace GraphicsChoice
