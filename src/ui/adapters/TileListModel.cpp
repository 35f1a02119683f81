/*
 * Feeds the home grid's QML list, where each row is a snapshot of one project as
 * ProjectTilePresenter presents it, followed by a trailing add tile, and each row's frame comes
 * from a TileGrid plan laid out in the area QML sets. Signals from ProjectManager drive refresh,
 * which rebuilds every row with presentRows and then reports the change to the view. If only
 * membership changed, applyMembership inserts and removes rows one by one. If staying rows changed
 * content, ranges of dataChanged are emitted. If staying rows changed order, the model is reset.
 * After each refresh, replan recomputes the plan and the rowHeightFloor state. Whether each
 * destination folder exists is looked up on a worker pool by refreshDestinationFacts; the answer
 * lands in destinationExists_, which presentRows reads, and then triggers another refresh.
 */
#include "TileListModel.h"

#include "FileManagerReveal.h"

#include "services/engine/AsyncSupport.h"
#include "utilities/OffMainThread.h"
#include "ui/presenters/ColorHex.h"
#include "ui/presenters/RootViewPresenter.h"
#include "ui/presenters/WindowCommands.h"
#include "viewmodels/ProjectManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>
#include <QSet>
#include <utility>
#include <QUrl>

namespace {

// This is the gap between tiles given to TileGrid::plan, and rowHeightFloor adds it once between
// the two rows a large tile spans.
constexpr double kSpacing = 16;

// Packs the presenter's metrics into the map QML reads by key. showsBadge is decided separately by
// the caller and travels in the same map.
QVariantMap toMap(const ProjectTilePresenter::Metrics& m, bool showsBadge)
{
    return {
        { QStringLiteral("radius"), m.radius },
        { QStringLiteral("padding"), m.padding },
        { QStringLiteral("spacing"), m.spacing },
        { QStringLiteral("nameFont"), m.nameFont },
        { QStringLiteral("subtitleFont"), m.subtitleFont },
        { QStringLiteral("badgeFont"), m.badgeFont },
        { QStringLiteral("badgeDot"), m.badgeDot },
        { QStringLiteral("settingsPadding"), m.settingsPadding },
        { QStringLiteral("progressWidth"), m.progressWidth },
        { QStringLiteral("progressTopPadding"), m.progressTopPadding },
        { QStringLiteral("showsBadge"), showsBadge },
    };
}

} // namespace

TileListModel::TileListModel(ProjectManager& manager, QObject* parent)
    : QAbstractListModel(parent)
    , manager_(manager)
{
    // changed rebuilds the rows. projectsChanged and folderStatsChanged start a new background
    // existence lookup, and that lookup's answer calls refresh in turn.
    connect(&manager_, &ProjectManager::changed, this, &TileListModel::refresh);
    connect(&manager_, &ProjectManager::projectsChanged, this, &TileListModel::refreshDestinationFacts);
    connect(&manager_, &ProjectManager::folderStatsChanged, this, &TileListModel::refreshDestinationFacts);
    // rows_ is filled without model signals, since no view is attached yet. destinationExists_ is
    // still empty here, so no row has an existence answer until the first lookup returns.
    rows_ = presentRows();
    refreshDestinationFacts();
    // replan needs rows_ filled first, because the row count and the armed project decide the
    // grid.
    replan();
}

int TileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QHash<int, QByteArray> TileListModel::roleNames() const
{
    return {
        { IsAddRole, "isAdd" },
        { ProjectIdRole, "projectId" },
        { NameRole, "name" },
        { AccentRole, "accent" },
        { ArmedRole, "armed" },
        { WorkingRole, "working" },
        { SubtitleRole, "subtitle" },
        { BadgeRole, "badge" },
        { TooltipRole, "tooltip" },
        { FractionRole, "fraction" },
        { PlacedRole, "placed" },
        { FrameXRole, "frameX" },
        { FrameYRole, "frameY" },
        { SideRole, "side" },
        { TransitionIdRole, "transitionId" },
    };
}

QVariant TileListModel::data(const QModelIndex& index, int role) const
{
    // A row beyond plan_.frames reports placed as false and an empty QRectF, so x, y and side all
    // read 0.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_.at(index.row());
    const bool placed = index.row() < plan_.frames.size();
    const QRectF frame = placed ? plan_.frames.at(index.row()) : QRectF();
    switch (role) {
    case IsAddRole:
        return row.isAdd;
    case ProjectIdRole:
        return row.projectId;
    case NameRole:
        return row.name;
    case AccentRole:
        return ColorHex::color(ProjectTilePresenter::accentHex(row.accentHex));
    case ArmedRole:
        return row.armed;
    case WorkingRole:
        return row.view.isWorking;
    case SubtitleRole:
        return row.view.subtitle;
    case BadgeRole:
        return row.view.badge;
    case TooltipRole:
        return row.view.tooltip;
    case FractionRole:
        return row.view.fraction;
    case PlacedRole:
        return placed;
    case FrameXRole:
        return frame.x();
    case FrameYRole:
        return frame.y();
    case SideRole:
        return frame.width();
    case TransitionIdRole:
        // The add tile has no project, so it has no transition id.
        return row.isAdd ? QString() : RootViewPresenter::tileTransitionId(row.projectId);
    default:
        return {};
    }
}

QList<TileListModel::Row> TileListModel::presentRows() const
{
    // Everything common to all projects (the main engine's progress and whether any parallel lane
    // exists) is filled once into base and then copied for each project.
    const CopyEngine& engine = manager_.copyEngine();
    const ImportProgress& main = engine.progress();
    ProjectTilePresenter::Input base;
    base.mainPhase = main.phase.kind;
    base.mainCascading = main.isCascading;
    base.mainFraction = main.fraction();
    base.mainProcessedFiles = main.processedFiles;
    base.mainTotalFiles = main.totalFiles;
    const QList<ParallelImportLane*> lanes = manager_.parallelLanes();
    base.lanesPresent = !lanes.isEmpty();

    QList<Row> rows;
    for (const Project& project : manager_.projects()) {
        ProjectTilePresenter::Input input = base;
        input.destinationPath = project.destinationPath;
        input.armed = engine.isArmed(project);
        // A lane's work is its own project's: one armed after it does not take it over.
        for (const ParallelImportLane* lane : lanes) {
            const ImportProgress& progress = lane->engine().progress();
            // Only the first lane of this same project that is in a working phase supplies lane
            // progress. Working lanes of other projects never show on this tile.
            if (lane->project.id == project.id && ProjectTilePresenter::isWorkingPhase(progress.phase.kind)) {
                input.activeLanePhase = progress.phase.kind;
                input.activeLaneCascading = progress.isCascading;
                input.activeLaneFraction = progress.fraction();
                break;
            }
        }
        // Without a measurement, the measured fields keep base's values.
        if (const auto measurement = manager_.folderMeasurement(project)) {
            input.measuredBytes = measurement->bytes;
            input.measuredFiles = measurement->files;
        }
        // Paths not yet answered by a lookup leave destinationExists as it is in base.
        if (const auto known = destinationExists_.constFind(project.destinationPath); known != destinationExists_.constEnd())
            input.destinationExists = *known;
        rows << Row { false, project.id, project.name, project.accentHex, project.destinationPath, input.armed,
                      ProjectTilePresenter::present(input) };
    }
    // The add tile is always last and carries an empty view; applyMembership keys it as "+".
    rows << Row { true, {}, {}, {}, {}, false, {} };
    return rows;
}

// Rows that came or went are inserted or removed one by one, so that the tiles that stay keep
// their items (a reset makes every tile anew); false when the staying rows changed order.
bool TileListModel::applyMembership(const QList<Row>& next)
{
    // Project ids are prefixed with "p", so no project key can equal the add tile's "+", not even
    // an empty id.
    const auto key = [](const Row& row) { return row.isAdd ? QStringLiteral("+") : QStringLiteral("p") + row.projectId; };
    QSet<QString> nextKeys, currentKeys;
    for (const Row& row : next)
        nextKeys.insert(key(row));
    for (const Row& row : std::as_const(rows_))
        currentKeys.insert(key(row));
    QStringList stayingNow, stayingNext;
    for (const Row& row : std::as_const(rows_)) {
        if (nextKeys.contains(key(row)))
            stayingNow << key(row);
    }
    for (const Row& row : next) {
        if (currentKeys.contains(key(row)))
            stayingNext << key(row);
    }
    // Example: A,B,+ becoming A,C,B,+ gives the staying order A,B,+ on both sides, so C is
    // inserted at index 2. A,B,+ becoming B,A,+ gives different staying orders and returns false,
    // which leads to a reset. A duplicate key in next makes nextKeys smaller than next, which also
    // forces the reset.
    if (stayingNow != stayingNext || nextKeys.size() != next.size())
        return false;
    // Removing from the end keeps the indices of rows not yet visited valid.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (nextKeys.contains(key(rows_.at(i))))
            continue;
        beginRemoveRows({}, int(i), int(i));
        rows_.removeAt(i);
        endRemoveRows();
    }
    // After the removals, rows_ holds exactly the staying rows in next's relative order. Each
    // insertion at next's index therefore lands behind slots that already match next. Staying rows
    // keep their old content here; refresh compares them afterwards.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (currentKeys.contains(key(next.at(i))))
            continue;
        beginInsertRows({}, int(i), int(i));
        rows_.insert(i, next.at(i));
        endInsertRows();
    }
    return true;
}

void TileListModel::refresh()
{
    const QList<Row> next = presentRows();
    // applyMembership runs only when the count changed. At an equal count, a project replaced by
    // another at the same position is reported only as changed data. When applyMembership
    // succeeds, rows_ already has next's length and keys, and the else branch reports the staying
    // rows whose content differs.
    if (next.size() != rows_.size() && !applyMembership(next)) {
        beginResetModel();
        rows_ = next;
        endResetModel();
    } else {
        // The controller tells of every change (each step of a file's copy among them): only the
        // rows that changed are told, or every tile would bind again for every file.
        const QList<Row> previous = std::exchange(rows_, next);
        for (int row = 0; row < rows_.size(); ++row) {
            if (rows_.at(row) == previous.at(row))
                continue;
            // Neighbouring changed rows are merged into one range. For example, if rows 2, 3 and 4
            // changed but row 5 did not, a single dataChanged covers 2..4, and the loop resumes at
            // 5.
            int last = row;
            while (last + 1 < rows_.size() && !(rows_.at(last + 1) == previous.at(last + 1)))
                ++last;
            emit dataChanged(index(row), index(last));
            row = last;
        }
    }
    // replan runs after every refresh because arming can move the large tile even when the row
    // count is unchanged. stateChanged lets QML reread isLocked.
    replan();
    emit stateChanged();
}

void TileListModel::replan()
{
    QStringList ids;
    for (const Row& row : rows_) {
        if (!row.isAdd)
            ids << row.projectId;
    }
    const std::optional<Project>& armed = manager_.copyEngine().armedProject();
    // largeIndex picks from the project ids alone, excluding the add tile. It receives nullopt
    // when nothing is armed.
    const std::optional<int> large = ProjectTilePresenter::largeIndex(ids, armed ? std::optional<QString>(armed->id) : std::nullopt);
    // rowHeightFloor depends only on whether a large tile exists, so its signal fires only when
    // that flips.
    if (hasLarge_ != large.has_value()) {
        hasLarge_ = large.has_value();
        emit rowHeightFloorChanged();
    }
    // The plan covers every row, including the add tile, inside area_ with kSpacing gaps.
    TileGrid::Plan next = TileGrid::plan(static_cast<int>(rows_.size()), large, area_, kSpacing);
    // An unchanged plan emits nothing, so the many refreshes during a copy do not rebind the
    // frames.
    if (next == plan_)
        return;
    plan_ = std::move(next);
    // Only the frame roles are named, so the tiles' other bindings are left alone. An empty model
    // has no range to report.
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), { PlacedRole, FrameXRole, FrameYRole, SideRole });
    emit planChanged();
}

void TileListModel::setAreaWidth(double width)
{
    // The exact comparison skips a replan when QML sends the same width again.
    if (area_.width() == width)
        return;
    area_.setWidth(width);
    replan();
}

void TileListModel::setAreaHeight(double height)
{
    if (area_.height() == height)
        return;
    area_.setHeight(height);
    replan();
}

double TileListModel::contentWidth() const
{
    // The content size is at least the area and grows when frames overflow it. For example, a
    // frame ending at 900 in an 800-wide area gives 900.
    double right = 0;
    for (const QRectF& frame : plan_.frames)
        right = std::max(right, frame.right());
    return std::max(right, area_.width());
}

double TileListModel::contentHeight() const
{
    double bottom = 0;
    for (const QRectF& frame : plan_.frames)
        bottom = std::max(bottom, frame.bottom());
    return std::max(bottom, area_.height());
}

bool TileListModel::isLocked() const { return manager_.isLocked(); }
double TileListModel::rowHeightFloor() const
{
    // For example, with a large tile the floor is 2 × kMinimumCell + 16: two minimum cells and the
    // gap between them.
    return hasLarge_ ? 2 * TileGrid::kMinimumCell + kSpacing : TileGrid::kMinimumCell;
}
QString TileListModel::title() const { return WindowCommands::kHomeTitle; }
QString TileListModel::settingsTooltip() const { return WindowCommands::kSettingsTooltip; }

// Existence of a destination can block on an unplugged network disk, so it is looked up on the
// worker pool whenever the projects or their measurements change, never while drawing.
void TileListModel::refreshDestinationFacts()
{
    // The paths are copied into the worker's lambda, so the worker reads no model state.
    QStringList paths;
    for (const Project& project : manager_.projects())
        paths << project.destinationPath;
    // Each call takes a new generation number, and only the answer to the latest call is applied.
    // A slow lookup that was overtaken by a later one is therefore dropped.
    const int generation = ++destinationGeneration_;
    // On the program's own pool: Qt ends the threads of its global pool while the application
    // object is destroyed, and a thread ending then races the rest of the exit.
    runOffMainThread(
        workerPool(), this,
        [paths] {
            QHash<QString, bool> exists;
            for (const QString& path : paths)
                exists.insert(path, !path.isEmpty() && QFileInfo(path).isDir());
            return exists;
        },
        [this, generation](const QHash<QString, bool>& exists) {
            if (generation != destinationGeneration_)
                return;
            // The first answer is always applied, even an empty map, so hasDestinationFacts turns
            // true. After that, an identical map skips the refresh.
            if (destinationFactsReady_ && destinationExists_ == exists)
                return;
            destinationExists_ = exists;
            destinationFactsReady_ = true;
            // refresh rebuilds the rows so the new existence facts reach the presenter.
            refresh();
            emit destinationFactsChanged();
        });
}

std::optional<int> TileListModel::projectRow(int row) const
{
    // Guards every index coming from QML: out-of-range rows and the add tile give nullopt.
    if (row < 0 || row >= rows_.size() || rows_.at(row).isAdd)
        return std::nullopt;
    return row;
}

void TileListModel::click(int row)
{
    if (!projectRow(row))
        return;
    // The project is reread by id, so a row whose project has since been removed does nothing.
    const std::optional<Project> project = manager_.project(rows_.at(row).projectId);
    if (!project)
        return;
    CopyEngine& engine = manager_.copyEngine();
    const bool armed = engine.isArmed(*project);
    // working is taken from the row's presented view, which is the same state the tile shows.
    const bool working = rows_.at(row).view.isWorking;
    // The presenter chooses the action from working, armed and whether any parallel lane exists.
    switch (ProjectTilePresenter::click(working, armed, !manager_.parallelLanes().isEmpty())) {
    case ProjectTilePresenter::Click::cancelImport:
        engine.cancel();
        break;
    case ProjectTilePresenter::Click::disarm:
        manager_.disarm();
        break;
    case ProjectTilePresenter::Click::arm:
        engine.arm(*project);
        manager_.armAlreadyConnectedExtraDevices(*project);
        manager_.scheduleDemoArrival();
        break;
    }
}

bool TileListModel::clickStops(int row) const
{
    if (!projectRow(row))
        return false;
    // Only a click that arms while nothing is armed stops nothing.
    return rows_.at(row).view.isWorking || manager_.copyEngine().armedProject().has_value();
}

void TileListModel::openProject(int row)
{
    if (!projectRow(row))
        return;
    manager_.setRoute(AppRoute::project(rows_.at(row).projectId));
    manager_.reloadFiles();
}

void TileListModel::showInFileManager(int row)
{
    if (!projectRow(row))
        return;
    FileManagerReveal::show(rows_.at(row).destinationPath, this);
}

QString TileListModel::deleteTitle(int row) const
{
    return projectRow(row) ? ProjectTilePresenter::deleteConfirmationTitle(rows_.at(row).name) : QString();
}

QString TileListModel::deleteMessage(int row) const
{
    return projectRow(row) ? ProjectTilePresenter::deleteConfirmationMessage(rows_.at(row).destinationPath) : QString();
}

QString TileListModel::deletePath(int row) const
{
    // Gives an empty string for the add tile or an out-of-range row.
    return projectRow(row) ? rows_.at(row).destinationPath : QString();
}

void TileListModel::confirmDelete(const QString& projectId)
{
    // Because it goes by id, a confirmation deletes the project it named even if the rows moved
    // while it was open. An unknown id deletes nothing.
    if (const std::optional<Project> project = manager_.project(projectId))
        manager_.deleteProject(*project);
}

QVariantMap TileListModel::metrics(double side, bool armed) const
{
    return toMap(ProjectTilePresenter::metrics(side), ProjectTilePresenter::showsBadge(armed, side));
}

QVariantMap TileListModel::addTileMetrics(double side) const
{
    const ProjectTilePresenter::AddTileMetrics m = ProjectTilePresenter::addTileMetrics(side);
    return { { QStringLiteral("radius"), m.radius }, { QStringLiteral("plusSize"), m.plusSize }, { QStringLiteral("showsLabel"), m.showsLabel } };
}

int TileListModel::nameFontSize(const QString& name, double fullSize, double width) const
{
    // The presenter asks the lambda whether a given pixel size fits and picks the size from those
    // answers.
    return ProjectTilePresenter::nameFontSize(fullSize, [&](int pixelSize) {
        QFont font = QGuiApplication::font();
        font.setBold(true);
        font.setPixelSize(pixelSize);
        QTextLayout layout(name, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        int lines = 0;
        bool wordBroken = false;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // A line's natural width beyond width means a word too long to wrap overflowed the
            // line. A size fits only when no word broke and the lines number at most
            // kNameMaxLines.
            wordBroken = wordBroken || line.naturalTextWidth() > width;
            ++lines;
        }
        layout.endLayout();
        return !wordBroken && lines <= ProjectTilePresenter::kNameMaxLines;
    });
}

QVariantMap TileListModel::tileStyle(bool armed, bool hovering) const
{
    const ProjectTilePresenter::Style s = ProjectTilePresenter::style(armed, hovering);
    return {
        { QStringLiteral("gradientFill"), s.gradientFill },
        { QStringLiteral("washOpacity"), s.washOpacity },
        { QStringLiteral("highlightOpacity"), s.highlightOpacity },
        { QStringLiteral("whiteBorder"), s.whiteBorder },
        { QStringLiteral("borderOpacity"), s.borderOpacity },
        { QStringLiteral("borderWidth"), s.borderWidth },
        { QStringLiteral("shadowOpacity"), s.shadowOpacity },
        { QStringLiteral("shadowRadius"), s.shadowRadius },
        { QStringLiteral("scale"), s.scale },
    };
}
