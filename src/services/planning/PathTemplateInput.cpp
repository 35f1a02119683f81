/*
 * Normalizes the label at construction, so label() and id() never see blank text.
 */
#include "PathTemplateInput.h"

#include "utilities/PathSafeName.h"

PathTemplateInput::PathTemplateInput(const QString& label)
{
    const QString trimmed = trimmedWhitespace(label);
    label_ = trimmed.isEmpty() ? QStringLiteral("Value") : trimmed;
}
