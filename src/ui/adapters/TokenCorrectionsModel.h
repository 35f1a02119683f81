#pragma once

#include "ui/presenters/TokenCorrectionsPresenter.h"

#include <QAbstractListModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>

class ProjectManager;

// The text corrections sheet: one row per path-template token (roles token, description, rules
// — a list of {id, find, replacementText, removed} —, draftFind, draftReplacement, canAdd,
// dividerBelow). Drafts are the sheet's own; rules go to the controller at once. open() resets
// the drafts and shows the sheet; done() hides it.
class TokenCorrectionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString findPlaceholder READ findPlaceholder CONSTANT)
    Q_PROPERTY(QString replacePlaceholder READ replacePlaceholder CONSTANT)
    Q_PROPERTY(QString removeTooltip READ removeTooltip CONSTANT)
    Q_PROPERTY(QString addTooltip READ addTooltip CONSTANT)
    Q_PROPERTY(QString doneText READ doneText CONSTANT)

public:
    enum Role {
        TokenRole = Qt::UserRole + 1,
        DescriptionRole,
        RulesRole,
        DraftFindRole,
        DraftReplacementRole,
        CanAddRole,
        DividerBelowRole,
    };

    explicit TokenCorrectionsModel(ProjectManager& manager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool shown() const { return shown_; }
    QString title() const;
    QString explanation() const;
    QString findPlaceholder() const;
    QString replacePlaceholder() const;
    QString removeTooltip() const;
    QString addTooltip() const;
    QString doneText() const;

    // Empties every draft.
    void reset();
    Q_INVOKABLE void open();
    Q_INVOKABLE void done();
    Q_INVOKABLE void setDraftFind(const QString& token, const QString& text);
    Q_INVOKABLE void setDraftReplacement(const QString& token, const QString& text);
    Q_INVOKABLE void addRule(const QString& token);
    Q_INVOKABLE void removeRule(const QString& ruleId);

signals:
    void shownChanged();

private:
    void rebuild();
    void refreshToken(const QString& token);

    ProjectManager& manager_;
    QHash<QString, TokenCorrectionsPresenter::Draft> drafts_;
    QList<TokenCorrectionsPresenter::Section> sections_;
    bool shown_ = false;
};
