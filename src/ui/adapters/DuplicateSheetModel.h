#pragma once

#include "services/engine/ImportQuestions.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class ProjectManager;

// The already-imported sheet's state for the controller's open question (the main engine's,
// else a lane's). Each question is answered once, by its id.
class DuplicateSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(QString requestId READ requestId NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString importAnywayText READ importAnywayText CONSTANT)
    Q_PROPERTY(QString skipText READ skipText CONSTANT)

public:
    explicit DuplicateSheetModel(ProjectManager& manager, QObject* parent = nullptr);

    QString requestId() const;
    bool shown() const { return question_.has_value(); }
    QColor accent() const;
    QString header() const;
    QString explanation() const;
    QString title() const;
    QString subtitle() const;
    QString note() const;
    QString cancelText() const;
    QString importAnywayText() const;
    QString skipText() const;

    void reset(const std::optional<PendingDuplicateElsewhere>& question);

    // "cancel", "skip" or "importAnyway"; only the first answer to a question is sent.
    Q_INVOKABLE void answer(const QString& decision);

signals:
    void changed();

private:
    void follow();

    ProjectManager& manager_;
    std::optional<PendingDuplicateElsewhere> question_;
    bool answered_ = false;
};
