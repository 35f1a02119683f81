#pragma once

#include <QObject>

// The "New Project…" announcement ("com.corvane.newProject"): posted by the menu command, heard
// by every main window, carrying nothing.
class NewProjectNotice : public QObject {
    Q_OBJECT
public:
    static NewProjectNotice& center();
    void post() { emit posted(); }

signals:
    void posted();
};
