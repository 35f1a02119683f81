/*
 * Renders a path template into one file's relative destination path. render takes the per-file
 * values from tokenValues, which must follow the order of the tokens() table, and replaces each
 * token present. It then removes any other all-capitals brace token except "{INPUT}", fills
 * "{INPUT...}" requests from the context's answers found by inputMatches, splits on "/" and keeps
 * only path-safe levels, adding the file name unless the template names it. destinationURL joins
 * that result onto a root folder, and preview renders a fixed sample photo the same way, with
 * unanswered requests showing their labels.
 */
#include "PathTemplateBuilder.h"

#include "models/AppConfig.h"
#include "utilities/DateParts.h"
#include "utilities/FileHelpers.h"
#include "utilities/PathSafeName.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace PathTemplateBuilder {

namespace {

// Returns "Other" for any value that none of the cases name, such as one made by a cast.
QString kindFolderName(FileKind kind)
{
    switch (kind) {
    case FileKind::photo: return QStringLiteral("Photos");
    case FileKind::video: return QStringLiteral("Video");
    case FileKind::audio: return QStringLiteral("Audio");
    case FileKind::sidecar: return QStringLiteral("Sidecar");
    case FileKind::other: return QStringLiteral("Other");
    }
    return QStringLiteral("Other");
}

// Absent, empty and whitespace-only values all become "Unknown"; " Canon " gives "Canon".
QString knownOrUnknown(const std::optional<QString>& value)
{
    const QString trimmed = value ? trimmedWhitespace(*value) : QString();
    return trimmed.isEmpty() ? QStringLiteral("Unknown") : trimmed;
}

// The extra 1 drops the dot: "IMG_0042.CR3" has extension "CR3", so 12 - 3 - 1 = 8 characters
// remain, giving "IMG_0042".
QString baseName(const QString& fileName)
{
    const QString extension = pathExtension(fileName);
    return extension.isEmpty() ? fileName : fileName.left(fileName.size() - extension.size() - 1);
}

// Same rule as PathTemplateInput's label, so a lookup lower-cased here meets the same key as
// PathTemplateInput::id().
QString normalizedLabel(const QString& raw)
{
    const QString trimmed = trimmedWhitespace(raw);
    return trimmed.isEmpty() ? QStringLiteral("Value") : trimmed;
}

// Token values in table order.
QList<QString> tokenValues(const PathTemplateContext& context)
{
    // render reads values[i] for table[i], so a new token needs its value added here at the same
    // index. {DATE} is built from the parts, e.g. "2026-09-09".
    const DateParts date = pathComponentsCalendar(context.captureDate);
    const QString project = trimmedWhitespace(context.projectName);
    return {
        date.year,
        date.yearShort,
        date.month,
        date.day,
        date.year + u'-' + date.month + u'-' + date.day,
        date.hour,
        date.minute,
        project.isEmpty() ? QStringLiteral("Unknown") : project,
        knownOrUnknown(context.deviceName),
        knownOrUnknown(context.cameraMake),
        knownOrUnknown(context.cameraModel),
        knownOrUnknown(context.lensModel),
        kindFolderName(context.kind),
        pathExtension(context.fileName).toUpper(),
        baseName(context.fileName),
        context.fileName,
    };
}

// Text between requests is copied as is, and each request is replaced by its sanitized answer. A
// request with no answer, or with an answer that has no safe form, vanishes: "A/{INPUT:Client}/B"
// gives "A//B" when "client" is missing, and the empty level is dropped later by render.
QString resolveInputs(const QString& text, const QMap<QString, QString>& values)
{
    const QList<InputMatch> matches = inputMatches(text);
    if (matches.isEmpty())
        return text;
    QString result;
    qsizetype position = 0;
    for (const InputMatch& match : matches) {
        result += text.mid(position, match.start - position);
        // Lower-cased to match context.inputs, whose keys are lower-cased labels.
        const auto answer = values.constFind(normalizedLabel(match.label).toLower());
        if (answer != values.constEnd())
            result += sanitizedPathComponent(*answer).value_or(QString());
        // Skips past the closing brace, so the next copy starts right after this request.
        position = match.start + match.length;
    }
    // Keeps the text after the last request.
    result += text.mid(position);
    return result;
}

} // namespace

const QList<TokenInfo>& tokens()
{
    // render replaces tokens in this order, and tokenValues returns values at the same indices.
    static const QList<TokenInfo> table = {
        { QStringLiteral("{YYYY}"), QStringLiteral("Shooting year, 4 digits \u2014 2026") },
        { QStringLiteral("{YY}"), QStringLiteral("Shooting year, 2 digits \u2014 26") },
        { QStringLiteral("{MM}"), QStringLiteral("Month, 2 digits \u2014 09") },
        { QStringLiteral("{DD}"), QStringLiteral("Day, 2 digits \u2014 09") },
        { QStringLiteral("{DATE}"), QStringLiteral("Full date \u2014 2026-09-09") },
        { QStringLiteral("{HOUR}"), QStringLiteral("Hour, 2 digits \u2014 14") },
        { QStringLiteral("{MINUTE}"), QStringLiteral("Minutes, 2 digits \u2014 32") },
        { QStringLiteral("{PROJECT}"), QStringLiteral("Project name") },
        { QStringLiteral("{DEVICE}"), QStringLiteral("Source volume name") },
        { QStringLiteral("{CAMERA_MAKE}"), QStringLiteral("Maker \u2014 Canon") },
        { QStringLiteral("{CAMERA_MODEL}"), QStringLiteral("Model \u2014 Canon EOS R5") },
        { QStringLiteral("{LENS}"), QStringLiteral("Lens \u2014 RF 24-70mm F2.8") },
        { QStringLiteral("{KIND}"), QStringLiteral("Category \u2014 Photos, Video, Audio") },
        { QStringLiteral("{EXT}"), QStringLiteral("Extension in capitals \u2014 CR3") },
        { QStringLiteral("{BASENAME}"), QStringLiteral("File name without extension \u2014 IMG_0042") },
        { QStringLiteral("{FILENAME}"), QStringLiteral("Full file name \u2014 IMG_0042.CR3") },
    };
    return table;
}

QString render(const QString& pathTemplate, const PathTemplateContext& context,
               const QList<TokenSubstitution>& substitutions)
{
    // All values are built up front, even those of tokens the template lacks.
    const QList<QString> values = tokenValues(context);
    const QList<TokenInfo>& table = tokens();

    QString text = pathTemplate;
    for (qsizetype i = 0; i < table.size(); ++i) {
        // Tested on the text as replaced so far: a value may itself spell a later token.
        if (!text.contains(table[i].token, Qt::CaseSensitive))
            continue;
        // Corrections apply to the raw value before it is made path-safe.
        const QString corrected = TokenSubstitutions::apply(substitutions, table[i].token, values[i]);
        // A value with no safe form becomes empty, so the token simply disappears.
        const QString value = sanitizedPathComponent(corrected).value_or(QString());
        text.replace(table[i].token, value, Qt::CaseSensitive);
    }

    // Matches only capitals and underscores inside braces, so "{FOO}" is removed while "{Foo}",
    // "{INPUT}" and "{INPUT:Client}" stay for later steps. The brace test avoids running the
    // expression on text that has no brace.
    static const QRegularExpression unknownToken(QStringLiteral("\\{(?!INPUT\\})[A-Z_]+\\}"));
    if (text.contains(u'{'))
        text.remove(unknownToken);

    // Requests are resolved last, on the text with all tokens already replaced.
    text = resolveInputs(text, context.inputs);

    QStringList levels;
    // Empty pieces are skipped and levels with no safe form are dropped, so "a//b" yields two
    // levels.
    for (const QString& piece : text.split(u'/', Qt::SkipEmptyParts)) {
        if (const auto safe = sanitizedPathComponent(piece))
            levels.append(*safe);
    }

    const auto safeFileName = sanitizedPathComponent(context.fileName);
    // Tested on the template, not the rendered text, so a token value that happens to spell the
    // file name does not count.
    const bool namesFile = pathTemplate.contains(QStringLiteral("{FILENAME}")) || pathTemplate.contains(QStringLiteral("{BASENAME}"));
    if (!namesFile && safeFileName)
        levels.append(*safeFileName);
    // Covers a template that names the file but renders to nothing, so the file name still
    // appears.
    if (levels.isEmpty() && safeFileName)
        levels.append(*safeFileName);
    return levels.join(u'/');
}

QString destinationURL(const QString& root, const QString& pathTemplate, const PathTemplateContext& context,
                       const QList<TokenSubstitution>& substitutions)
{
    // Trailing slashes go, but a lone "/" stays: root "/" gives "/rel", and "/data//" gives
    // "/data/rel".
    QString folder = root;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    QString relative = render(pathTemplate, context, substitutions);
    // Render is empty only for a file name with no safe form; the root itself is no file's place.
    if (relative.isEmpty())
        relative = QStringLiteral("Unknown");
    return folder.endsWith(u'/') ? folder + relative : folder + u'/' + relative;
}

QString destinationURL(const QString& root, const QString& pathTemplate, const PathTemplateContext& context)
{
    return destinationURL(root, pathTemplate, context, AppConfig::pathTokenSubstitutions());
}

QString preview(const QString& pathTemplate, const QString& projectName, const QMap<QString, QString>& inputs,
                const QList<TokenSubstitution>& substitutions)
{
    // The answer is stored as typed; begin and end only decide whether it is blank, so an answer
    // of only spaces or tabs counts as missing.
    QMap<QString, QString> answers;
    for (auto it = inputs.constBegin(); it != inputs.constEnd(); ++it) {
        QString value = it.value();
        // Only spaces and tabs count as blank here.
        qsizetype begin = 0;
        qsizetype end = value.size();
        while (begin < end && (value[begin] == u' ' || value[begin] == u'\t'))
            ++begin;
        while (end > begin && (value[end - 1] == u' ' || value[end - 1] == u'\t'))
            --end;
        if (end > begin)
            answers.insert(it.key(), value);
    }
    // Unanswered requests use their own label as the answer, so the preview shows "Client" where a
    // real render would drop the request.
    for (const PathTemplateInput& request : PathTemplateBuilder::inputs(pathTemplate)) {
        if (!answers.contains(request.id()))
            answers.insert(request.id(), request.label());
    }

    PathTemplateContext context;
    context.fileName = QStringLiteral("IMG_0042.CR3");
    // The sample date is the current time, so date tokens in the preview change from run to run.
    context.captureDate = QDateTime::currentDateTimeUtc();
    context.kind = FileKind::photo;
    context.projectName = projectName;
    context.cameraMake = QStringLiteral("Canon");
    context.cameraModel = QStringLiteral("Canon EOS R5");
    context.lensModel = QStringLiteral("RF24-70mm F2.8 L IS USM");
    context.deviceName = QStringLiteral("EOS_DIGITAL");
    context.inputs = answers;
    return render(pathTemplate, context, substitutions);
}

QString preview(const QString& pathTemplate, const QString& projectName, const QMap<QString, QString>& inputs)
{
    return preview(pathTemplate, projectName, inputs, AppConfig::pathTokenSubstitutions());
}

QList<PathTemplateInput> inputs(const QString& pathTemplate)
{
    // The first spelling wins: "{INPUT:Client}" then "{INPUT:client}" yields a single "Client".
    QList<PathTemplateInput> result;
    QSet<QString> seen;
    for (const InputMatch& match : inputMatches(pathTemplate)) {
        const PathTemplateInput input(match.label);
        if (seen.contains(input.id()))
            continue;
        seen.insert(input.id());
        result.append(input);
    }
    return result;
}

// Only "{INPUT}" and "{INPUT:label}" count; something like "{INPUTX}" is passed over, though the
// scan still moves past its brace. An opener with no closing brace ends the scan. In
// "{INPUT:Shoot}", start is 0, the close is at 12 and length is 13.
QList<InputMatch> inputMatches(const QString& text)
{
    static const QString opener = QStringLiteral("{INPUT");
    QList<InputMatch> result;
    qsizetype position = 0;
    while (true) {
        const qsizetype start = text.indexOf(opener, position, Qt::CaseSensitive);
        if (start < 0)
            break;
        const qsizetype innerStart = start + opener.size();
        const qsizetype close = text.indexOf(u'}', innerStart);
        if (close < 0)
            break;
        const QString inner = text.mid(innerStart, close - innerStart);
        if (inner.isEmpty())
            result.append({ QString(), start, close - start + 1 });
        else if (inner.startsWith(u':'))
            result.append({ inner.mid(1), start, close - start + 1 });
        position = close + 1;
    }
    return result;
}

} // namespace PathTemplateBuilder
