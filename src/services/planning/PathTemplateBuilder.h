#pragma once

#include "PathTemplateContext.h"
#include "PathTemplateInput.h"
#include "models/TokenSubstitution.h"

#include <QList>
#include <QMap>
#include <QString>

// Turns a project's folder structure into one file's destination path. Every level of the
// result is a path-safe name, so the path is relative and never has a "." or ".." level.
namespace PathTemplateBuilder {

struct TokenInfo {
    QString token;
    QString description;
};

// One "{INPUT...}" request found in a text: the raw label and where the request lies.
struct InputMatch {
    QString label;      // text after the colon, untrimmed; empty for "{INPUT}"
    qsizetype start = 0; // index of "{INPUT"
    qsizetype length = 0; // through the closing brace

    bool operator==(const InputMatch&) const = default;
};

// The sixteen tokens with their editor descriptions, in replacement order.
const QList<TokenInfo>& tokens();

// The file's path relative to the destination folder, levels joined by "/".
QString render(const QString& pathTemplate, const PathTemplateContext& context,
               const QList<TokenSubstitution>& substitutions);

// The destination folder with the rendered path appended; "Unknown" stands in when nothing
// renders (a file name without any safe form), so the result is never the folder itself.
QString destinationURL(const QString& root, const QString& pathTemplate, const PathTemplateContext& context,
                       const QList<TokenSubstitution>& substitutions);
// Same, with the stored text corrections.
QString destinationURL(const QString& root, const QString& pathTemplate, const PathTemplateContext& context);

// The path of a sample photo, for the editors; unanswered requests show their own label.
QString preview(const QString& pathTemplate, const QString& projectName, const QMap<QString, QString>& inputs,
                const QList<TokenSubstitution>& substitutions);
// Same, with the stored text corrections.
QString preview(const QString& pathTemplate, const QString& projectName, const QMap<QString, QString>& inputs);

// The template's input requests, each label once (ignoring case), in order of appearance.
QList<PathTemplateInput> inputs(const QString& pathTemplate);

// Every input request in a text, in text order.
QList<InputMatch> inputMatches(const QString& text);

} // namespace PathTemplateBuilder
