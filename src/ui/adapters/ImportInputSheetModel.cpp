/*
 * Adapts the controller's open import-input request into a list model for the input sheet and
 * sends the sheet's answer back. The constructor and every ProjectManager::changed signal run
 * follow(), which rebuilds the rows through reset() only when the open request's id differs from
 * the one held, so an unrelated change keeps what the user has typed. Typed text is kept in typed_
 * and remembered suggestions in remembered_, both keyed by P::key of each label; effectiveValues()
 * merges them for the preview and for the answer. answered_ lets the first submit or cancel
 * through and blocks every later one until the next reset.
 */
#include "ImportInputSheetModel.h"

#include "utilities/UserText.h"
#include "models/AppConfig.h"
#include "ui/presenters/ColorHex.h"
#include "ui/presenters/ImportInputPresenter.h"
#include "ui/presenters/SheetTexts.h"
#include "viewmodels/ProjectManager.h"

namespace P = ImportInputPresenter;

ImportInputSheetModel::ImportInputSheetModel(ProjectManager& manager, QObject* parent)
    : QAbstractListModel(parent)
    , manager_(manager)
{
    connect(&manager_, &ProjectManager::changed, this, &ImportInputSheetModel::follow);
    // A change of token substitutions alters only the path preview, so it raises valuesChanged and
    // does not reset the rows.
    connect(&manager_, &ProjectManager::pathTokenSubstitutionsChanged, this, &ImportInputSheetModel::valuesChanged);
    // Builds the sheet for any request that is already open when the model is made.
    follow();
}

void ImportInputSheetModel::follow()
{
    const auto active = manager_.activeInputRequest();
    const QUuid id = active ? active->request.id : QUuid();
    const QUuid current = request_ ? request_->id : QUuid();
    // With no request on either side, both ids are null QUuids and compare equal, so an empty
    // sheet is left alone.
    if (id == current)
        return;
    reset(active ? std::optional<PendingImportInput>(active->request) : std::nullopt);
}

void ImportInputSheetModel::reset(const std::optional<PendingImportInput>& request)
{
    beginResetModel();
    request_ = request;
    labels_.clear();
    typed_.clear();
    remembered_.clear();
    answered_ = false;
    if (request_) {
        for (const PathTemplateInput& input : request_->requests)
            labels_ << input.label();
        // Suggestions are read once per request from the stored last values. A later change to
        // those values does not reach a sheet that is already open.
        remembered_ = P::remembered(request_->project.id, labels_, AppConfig::lastInputValues());
    }
    endResetModel();
    // Both signals fire, because the header, hint and preview all depend on the new request.
    emit requestChanged();
    emit valuesChanged();
}

int ImportInputSheetModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent index never has child rows.
    return parent.isValid() ? 0 : int(labels_.size());
}

QVariant ImportInputSheetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= labels_.size())
        return {};
    const QString& label = labels_[index.row()];
    switch (role) {
    case LabelRole: return label;
    case KeyRole: return P::key(label);
    case PlaceholderRole: return P::placeholder(label, remembered_);
    // Holds an empty string until the row is typed into, while the placeholder shows the
    // remembered value.
    case ValueRole: return typed_.value(P::key(label));
    default: return {};
    }
}

QHash<int, QByteArray> ImportInputSheetModel::roleNames() const
{
    return { { LabelRole, "fieldLabel" }, { KeyRole, "fieldKey" }, { PlaceholderRole, "fieldPlaceholder" }, { ValueRole, "fieldValue" } };
}

QString ImportInputSheetModel::requestId() const
{
    return request_ ? request_->id.toString(QUuid::WithoutBraces) : QString();
}

QColor ImportInputSheetModel::accent() const
{
    return ColorHex::color(SheetTexts::accentHexOrDefault(request_ ? request_->project.accentHex : QString()));
}

QString ImportInputSheetModel::header() const
{
    return request_ ? SheetTexts::cardHeader(request_->device.volumeName, request_->project.name) : QString();
}

QString ImportInputSheetModel::hint() const
{
    return request_ ? P::hint(remembered_, labels_.size()) : QString();
}

QMap<QString, QString> ImportInputSheetModel::effectiveValues() const
{
    return P::effectiveValues(labels_, typed_, remembered_);
}

QString ImportInputSheetModel::pathPreview() const
{
    if (!request_)
        return {};
    return P::pathPreview(request_->project.pathTemplate, request_->project.name, effectiveValues(),
                          manager_.pathTokenSubstitutions());
}

QString ImportInputSheetModel::title() const { return P::kTitle; }
QString ImportInputSheetModel::pathLabel() const { return P::kPathLabel; }
QString ImportInputSheetModel::cancelText() const { return P::kCancel; }
QString ImportInputSheetModel::importText() const { return P::kImport; }

void ImportInputSheetModel::setValue(int row, const QString& typed)
{
    // The text is compared in its single-line form, so an edit that leaves that form unchanged
    // emits nothing.
    const QString text = UserText::singleLine(typed);
    if (row < 0 || row >= labels_.size())
        return;
    const QString k = P::key(labels_[row]);
    if (typed_.value(k) == text)
        return;
    typed_.insert(k, text);
    // Only this row's value role changes; valuesChanged then refreshes the path preview.
    emit dataChanged(index(row), index(row), { ValueRole });
    emit valuesChanged();
}

void ImportInputSheetModel::submitAnswers()
{
    if (!request_ || answered_)
        return;
    // Set before the manager is called, so a second submit or cancel arriving meanwhile returns at
    // once.
    answered_ = true;
    // The controller may publish the next request from inside this call; take the id first.
    const QUuid id = request_->id;
    manager_.submitImportInput(id, effectiveValues());
}

void ImportInputSheetModel::cancelRequest()
{
    if (!request_ || answered_)
        return;
    answered_ = true;
    // The id is taken first here too, as in submitAnswers.
    const QUuid id = request_->id;
    manager_.cancelImportInput(id);
}
