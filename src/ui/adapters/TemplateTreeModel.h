#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The folder-structure tree: one row per folder level, the template and empty-level flag
// written from the rows after each edit, the preview and the per-card value summary. The tree
// is read from a template only by `reset`, which its screen calls whenever it replaces the
// edited project; after an edit the screen reads `pathTemplate()` and `hasEmptyLevel()`.
class TemplateTreeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its screen")
    Q_PROPERTY(QString rootTitle READ rootTitle NOTIFY changed)
    Q_PROPERTY(QString pathTemplate READ pathTemplate NOTIFY changed)
    Q_PROPERTY(bool hasEmptyLevel READ hasEmptyLevel NOTIFY changed)
    Q_PROPERTY(QString preview READ preview NOTIFY changed)
    Q_PROPERTY(QString inputSummary READ inputSummary NOTIFY changed)
    Q_PROPERTY(int levelCount READ levelCount NOTIFY changed)
    // Each item: { label, insert }; an empty label is a divider.
    Q_PROPERTY(QVariantList variableMenu READ variableMenu CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    enum Role { LevelIdRole = Qt::UserRole + 1, TextRole, IsInputRole, SymbolRole, CanMoveUpRole, CanMoveDownRole, IndentRole };

    explicit TemplateTreeModel(QObject* parent = nullptr);

    // New levels from the template; the flag is cleared and nothing is written back.
    void reset(const QString& pathTemplate);
    void setRootName(const QString& rootName);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString rootTitle() const;
    const QString& pathTemplate() const { return pathTemplate_; }
    bool hasEmptyLevel() const { return hasEmptyLevel_; }
    QString preview() const { return preview_; }
    QString inputSummary() const;
    int levelCount() const { return static_cast<int>(levels_.size()); }
    QStringList levelTexts() const;
    QVariantList variableMenu() const;
    QVariantMap texts() const;

    // Each acts on the row it was drawn with; a row no longer in the tree does nothing.
    Q_INVOKABLE void setLevelText(int row, const QString& text);
    Q_INVOKABLE void insertVariable(int row, const QString& token);
    Q_INVOKABLE void moveUp(int row);
    Q_INVOKABLE void moveDown(int row);
    Q_INVOKABLE void removeLevel(int row);
    Q_INVOKABLE void addLevel();
    // Text corrections may have changed elsewhere.
    Q_INVOKABLE void refreshPreview();

signals:
    void changed();
    // The user edited the tree; the template and the flag are written.
    void edited();
    // A level was opened by typing "/" or by "Add level": its field should take the focus.
    void focusRequested(int row);

private:
    struct Level {
        QString id;
        QString text;
    };
    static Level newLevel(const QString& text);
    void commit();
    void swap(int row, int other);

    QList<Level> levels_;
    QString rootName_;
    QString pathTemplate_;
    bool hasEmptyLevel_ = false;
    QString preview_;
};
