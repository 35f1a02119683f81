#pragma once

#include "ui/adapters/StatusStripModel.h"

#include <QString>
#include <QVariantList>

// The index of the strip's button that reads `text`, for trigger(); -1 while the strip shows none.
inline int stripButtonIndex(StatusStripModel& strip, const QString& text)
{
    const QVariantList buttons = strip.buttons();
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i].toMap().value("text").toString() == text)
            return i;
    }
    return -1;
}
