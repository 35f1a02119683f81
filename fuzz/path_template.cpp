// The destination path of one file, rendered from a template, a card's file name and metadata,
// typed input values and text corrections: whatever they hold, the path stays inside the
// destination, relative, without "." or ".." levels and without characters that split levels.
#include "FuzzSupport.h"

#include "services/planning/PathTemplateBuilder.h"
#include "utilities/PathSafeName.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QStringList>

namespace {

const QString kRoot = QStringLiteral("/archive/destination");

QString tokenText(FuzzedDataProvider& data)
{
    const auto& table = PathTemplateBuilder::tokens();
    const auto index = data.ConsumeIntegralInRange<qsizetype>(0, table.size());
    return index < table.size() ? table[index].token : FuzzSupport::text(data, 16);
}

// A template made of literal pieces, tokens and input requests, so that the interesting
// shapes are reached without the fuzzer having to spell every token.
QString templateText(FuzzedDataProvider& data)
{
    QString text;
    const int pieces = data.ConsumeIntegralInRange<int>(0, 10);
    for (int i = 0; i < pieces; ++i) {
        switch (data.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: text += FuzzSupport::text(data, 24); break;
        case 1: text += tokenText(data); break;
        case 2: text += QStringLiteral("{INPUT:") + FuzzSupport::text(data, 16) + u'}'; break;
        case 3: text += u'/'; break;
        default: text += QStringLiteral("{INPUT}"); break;
        }
    }
    return text;
}

void checkRelative(const QString& path, const PathTemplateContext& context)
{
    if (path.isEmpty()) {
        // Only a file name without any safe form leaves nothing.
        FUZZ_CHECK(!sanitizedPathComponent(context.fileName), context.fileName);
        return;
    }
    FUZZ_CHECK(!path.startsWith(u'/') && !path.endsWith(u'/'), path);
    for (const QString& level : path.split(u'/')) {
        FUZZ_CHECK(!level.isEmpty(), path);
        FUZZ_CHECK(level != u"." && level != u"..", path);
        FUZZ_CHECK(!level.startsWith(u'.') && !level.endsWith(u'.'), path);
        FUZZ_CHECK(!level.contains(u'\\') && !level.contains(QChar(0)), path);
        // The bytes the file system gets have no separator or NUL either.
        const QByteArray native = QFile::encodeName(level);
        FUZZ_CHECK(!native.contains('/') && !native.contains('\0'), path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const QString pathTemplate = templateText(data);

    PathTemplateContext context;
    context.fileName = FuzzSupport::text(data, 300);
    context.captureDate = QDateTime::fromMSecsSinceEpoch(
        data.ConsumeIntegralInRange<qint64>(-62'000'000'000'000, 253'000'000'000'000), QTimeZone::utc());
    context.kind = static_cast<FileKind>(data.ConsumeIntegralInRange<int>(0, 4));
    context.projectName = FuzzSupport::text(data, 64);
    context.cameraMake = FuzzSupport::optionalText(data, 64);
    context.cameraModel = FuzzSupport::optionalText(data, 64);
    context.lensModel = FuzzSupport::optionalText(data, 64);
    context.deviceName = FuzzSupport::optionalText(data, 64);
    for (const PathTemplateInput& input : PathTemplateBuilder::inputs(pathTemplate)) {
        FUZZ_CHECK(!input.label().isEmpty(), pathTemplate);
        if (data.ConsumeBool())
            context.inputs.insert(input.id(), FuzzSupport::text(data, 64));
    }

    // Corrections are the user's own; two per input keep what they can multiply bounded.
    QList<TokenSubstitution> substitutions;
    const int rules = data.ConsumeIntegralInRange<int>(0, 2);
    for (int i = 0; i < rules; ++i) {
        TokenSubstitution rule;
        rule.token = tokenText(data);
        rule.find = FuzzSupport::text(data, 8);
        rule.replacement = FuzzSupport::text(data, 32);
        substitutions.append(rule);
    }

    const QString relative = PathTemplateBuilder::render(pathTemplate, context, substitutions);
    checkRelative(relative, context);

    const QString url = PathTemplateBuilder::destinationURL(kRoot, pathTemplate, context, substitutions);
    const QString prefix = kRoot + u'/';
    FUZZ_CHECK(url.startsWith(prefix) && url.size() > prefix.size(), url);
    FUZZ_CHECK(url.mid(prefix.size()) == (relative.isEmpty() ? QStringLiteral("Unknown") : relative), url);
    // Nothing a later normalisation could fold away or climb out with.
    FUZZ_CHECK(QDir::cleanPath(url) == url, url);

    const QString preview = PathTemplateBuilder::preview(pathTemplate, context.projectName, context.inputs, substitutions);
    FUZZ_CHECK(!preview.isEmpty() && !preview.startsWith(u'/'), preview);
    for (const QString& level : preview.split(u'/'))
        FUZZ_CHECK(!level.isEmpty() && level != u"." && level != u"..", preview);
    return 0;
}
