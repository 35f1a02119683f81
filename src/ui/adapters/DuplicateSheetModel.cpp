/*
 * Mirrors the project manager's active duplicate request for the sheet. follow runs on every
 * manager change but resets only when the request id differs, so an open question keeps its
 * answered flag through unrelated changes. The getters derive their texts and accent from the
 * stored request and are empty when there is none. answer maps the QML word to a DuplicateDecision
 * and sends it once.
 */
#include "DuplicateSheetModel.h"

#include "ui/presenters/ColorHex.h"
#include "ui/presenters/DuplicateElsewherePresenter.h"
#include "ui/presenters/SheetTexts.h"
#include "viewmodels/ProjectManager.h"

namespace P = DuplicateElsewherePresenter;

DuplicateSheetModel::DuplicateSheetModel(ProjectManager& manager, QObject* parent)
    : QObject(parent)
    , manager_(manager)
{
    connect(&manager_, &ProjectManager::changed, this, &DuplicateSheetModel::follow);
    follow();
}

void DuplicateSheetModel::follow()
{
    const auto active = manager_.activeDuplicateRequest();
    const QUuid id = active ? active->request.id : QUuid();
    // With no request on either side, both ids are null and equal, so nothing is reset.
    if (id == (question_ ? question_->id : QUuid()))
        return;
    reset(active ? std::optional<PendingDuplicateElsewhere>(active->request) : std::nullopt);
}

void DuplicateSheetModel::reset(const std::optional<PendingDuplicateElsewhere>& question)
{
    question_ = question;
    answered_ = false;
    emit changed();
}

QString DuplicateSheetModel::requestId() const
{
    return question_ ? question_->id.toString(QUuid::WithoutBraces) : QString();
}

QColor DuplicateSheetModel::accent() const
{
    // With no question, the empty hex gives the default accent.
    return ColorHex::color(SheetTexts::accentHexOrDefault(question_ ? question_->project.accentHex : QString()));
}

QString DuplicateSheetModel::header() const
{
    return question_ ? SheetTexts::cardHeader(question_->device.volumeName, question_->project.name) : QString();
}

QString DuplicateSheetModel::explanation() const
{
    return question_ ? P::explanation(question_->fileName, question_->elsewhereProjectName) : QString();
}

QString DuplicateSheetModel::title() const { return P::kTitle; }
QString DuplicateSheetModel::subtitle() const { return P::kSubtitle; }
QString DuplicateSheetModel::note() const { return P::kNote; }
QString DuplicateSheetModel::cancelText() const { return P::kCancelImport; }
QString DuplicateSheetModel::importAnywayText() const { return P::kImportAnyway; }
QString DuplicateSheetModel::skipText() const { return P::kSkip; }

void DuplicateSheetModel::answer(const QString& decision)
{
    // A question takes one answer; only a new question, through reset, clears the flag.
    if (!question_ || answered_)
        return;
    DuplicateDecision value;
    if (decision == u"cancel")
        value = DuplicateDecision::cancel;
    else if (decision == u"skip")
        value = DuplicateDecision::skip;
    else if (decision == u"importAnyway")
        value = DuplicateDecision::importAnyway;
    else
        return;
    // Marked before the call, so a repeated press is dropped.
    answered_ = true;
    // Copied so the id sent does not depend on question_, which follow may replace when the
    // manager emits changed.
    const QUuid id = question_->id;
    manager_.resolveDuplicateElsewhere(id, value);
}
