#pragma once

#include "ui/presenters/ProjectTilePresenter.h"
#include "ui/presenters/TileGrid.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class ProjectManager;

// The home grid: one row per project (the controller's order), then the add tile, each with its
// texts, look and frame in the area QML offers (areaWidth × areaHeight). Rows are identified by
// position, as the tiles are.
class TileListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(double areaWidth READ areaWidth WRITE setAreaWidth NOTIFY planChanged)
    Q_PROPERTY(double areaHeight READ areaHeight WRITE setAreaHeight NOTIFY planChanged)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY planChanged)
    Q_PROPERTY(double contentHeight READ contentHeight NOTIFY planChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY stateChanged)
    // The least area height that still shows one whole row of tiles: two rows and their gap
    // while the armed project's tile spans two, so that tile and its progress stay whole.
    Q_PROPERTY(double rowHeightFloor READ rowHeightFloor NOTIFY rowHeightFloorChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString settingsTooltip READ settingsTooltip CONSTANT)
    Q_PROPERTY(QString addTileLabel READ addTileLabel CONSTANT)
    Q_PROPERTY(QString openProjectText READ openProjectText CONSTANT)
    Q_PROPERTY(QString showInFileManagerText READ showInFileManagerText CONSTANT)
    Q_PROPERTY(QString deleteText READ deleteText CONSTANT)
    Q_PROPERTY(QString openTooltip READ openTooltip CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)

public:
    enum Role {
        IsAddRole = Qt::UserRole + 1,
        ProjectIdRole,
        NameRole,
        AccentRole,
        ArmedRole,
        WorkingRole,
        SubtitleRole,
        BadgeRole,
        TooltipRole,
        FractionRole,
        PlacedRole,
        FrameXRole,
        FrameYRole,
        SideRole,
        TransitionIdRole,
    };
    Q_ENUM(Role)

    explicit TileListModel(ProjectManager& manager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    double areaWidth() const { return area_.width(); }
    double areaHeight() const { return area_.height(); }
    void setAreaWidth(double width);
    void setAreaHeight(double height);
    double contentWidth() const;
    double contentHeight() const;
    bool isLocked() const;
    double rowHeightFloor() const;
    const TileGrid::Plan& plan() const { return plan_; }

    QString title() const;
    QString settingsTooltip() const;
    QString addTileLabel() const { return ProjectTilePresenter::kAddTileLabel; }
    QString openProjectText() const { return ProjectTilePresenter::kOpenProject; }
    QString showInFileManagerText() const { return ProjectTilePresenter::kShowInFileManager; }
    QString deleteText() const { return ProjectTilePresenter::kDelete; }
    QString openTooltip() const { return ProjectTilePresenter::kOpenTheProjectTooltip; }
    QString cancelText() const { return ProjectTilePresenter::kDeleteCancel; }

    // The arm toggle of a tile.
    Q_INVOKABLE void click(int row);
    // Whether a click on the tile now stops what runs: its import, or the listening of the
    // project armed (its own, or another's that arming this one ends). The keyboard's focus
    // handed on by another control never lands on such a tile.
    Q_INVOKABLE bool clickStops(int row) const;
    Q_INVOKABLE void openProject(int row);
    Q_INVOKABLE void showInFileManager(int row);
    // The confirmation before a deletion; deleting happens only through confirmDelete.
    Q_INVOKABLE QString deleteTitle(int row) const;
    Q_INVOKABLE QString deleteMessage(int row) const;
    // The destination path the delete message names.
    Q_INVOKABLE QString deletePath(int row) const;
    Q_INVOKABLE void confirmDelete(const QString& projectId);

    // Sizes and look, for QML bindings.
    Q_INVOKABLE QVariantMap metrics(double side, bool armed) const;
    Q_INVOKABLE QVariantMap addTileMetrics(double side) const;
    Q_INVOKABLE QVariantMap tileStyle(bool armed, bool hovering) const;
    // The pixel size of a tile's name (bold, the window's font) in a column `width` wide.
    Q_INVOKABLE int nameFontSize(const QString& name, double fullSize, double width) const;

    // The destinations looked up in the background; tests wait for it.
    bool hasDestinationFacts() const { return destinationFactsReady_; }

signals:
    void planChanged();
    void rowHeightFloorChanged();
    void stateChanged();
    void destinationFactsChanged();

private:
    struct Row {
        bool isAdd = false;
        QString projectId;
        QString name;
        QString accentHex;
        QString destinationPath;
        bool armed = false;
        ProjectTilePresenter::View view;
        bool operator==(const Row&) const = default;
    };

    void refresh();
    bool applyMembership(const QList<Row>& next);
    void replan();
    void refreshDestinationFacts();
    QList<Row> presentRows() const;
    std::optional<int> projectRow(int row) const;

    ProjectManager& manager_;
    QSizeF area_;
    QList<Row> rows_;
    TileGrid::Plan plan_;
    bool hasLarge_ = false;
    QHash<QString, bool> destinationExists_;
    bool destinationFactsReady_ = false;
    int destinationGeneration_ = 0;
};
