#pragma once

#include "services/engine/ImportQuestions.h"

#include <QAbstractListModel>
#include <QColor>
#include <QMap>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <optional>

class ProjectManager;

// The per-card input sheet's state: one row per requested label (roles fieldLabel, fieldKey,
// fieldPlaceholder, fieldValue), the header, the hint and the live path preview. reset() builds it anew for the
// controller's open request whenever that request's id changes; the sheet answers that id once.
class ImportInputSheetModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(QString requestId READ requestId NOTIFY requestChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY requestChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY requestChanged)
    Q_PROPERTY(QString header READ header NOTIFY requestChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY requestChanged)
    Q_PROPERTY(QString pathPreview READ pathPreview NOTIFY valuesChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString pathLabel READ pathLabel CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString importText READ importText CONSTANT)

public:
    enum Role { LabelRole = Qt::UserRole + 1, KeyRole, PlaceholderRole, ValueRole };

    explicit ImportInputSheetModel(ProjectManager& manager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString requestId() const;
    bool shown() const { return request_.has_value(); }
    QColor accent() const;
    QString header() const;
    QString hint() const;
    QString pathPreview() const;
    QString title() const;
    QString pathLabel() const;
    QString cancelText() const;
    QString importText() const;

    // Builds the sheet for this request (typed values empty, suggestions read now), or empties it.
    void reset(const std::optional<PendingImportInput>& request);
    QMap<QString, QString> effectiveValues() const;

    Q_INVOKABLE void setValue(int row, const QString& text);
    // Each answers the open request once; later calls (a second Return) do nothing.
    Q_INVOKABLE void submitAnswers();
    Q_INVOKABLE void cancelRequest();

signals:
    void requestChanged();
    void valuesChanged();

private:
    void follow();

    ProjectManager& manager_;
    std::optional<PendingImportInput> request_;
    QStringList labels_;
    QMap<QString, QString> typed_;
    QMap<QString, QString> remembered_;
    bool answered_ = false;
};
