/*
 * Holds the file-kind filter for QML: the selected kinds, the extra and excluded extension lists,
 * and the text shown in each field. reset and setExcludedExtensions load state from the owner and
 * emit only changed. The typing setters emit edited only when the parsed list changes, and toggle
 * emits it on every valid chip.
 */
#include "FileKindFilterModel.h"

#include "utilities/UserText.h"
#include "ui/presenters/FileKindFilter.h"

FileKindFilterModel::FileKindFilterModel(QObject* parent)
    : QObject(parent)
{
}

void FileKindFilterModel::reset(const QList<FileKind>& kinds, const QStringList& extraExtensions,
                                const QStringList& excludedExtensions)
{
    kinds_ = kinds;
    extra_ = extraExtensions;
    excluded_ = excludedExtensions;
    // The field texts start in the joined normal form of the lists.
    extraText_ = FileKindFilter::joined(extra_);
    excludedText_ = FileKindFilter::joined(excluded_);
    emit changed();
}

void FileKindFilterModel::setExcludedExtensions(const QStringList& extensions)
{
    // An equal list emits nothing.
    if (extensions == excluded_)
        return;
    excluded_ = extensions;
    excludedText_ = FileKindFilter::joined(excluded_);
    emit changed();
}

QVariantList FileKindFilterModel::chips() const
{
    QVariantList result;
    for (FileKind kind : FileKindFilter::offeredKinds()) {
        result.append(QVariantMap {
            { QStringLiteral("label"), FileKindFilter::label(kind) },
            { QStringLiteral("hint"), FileKindFilter::extensionHint(kind) },
            { QStringLiteral("selected"), kinds_.contains(kind) },
        });
    }
    return result;
}

void FileKindFilterModel::setExtraText(const QString& typed)
{
    // The typed text is made single-line before it is compared, so only a change that survives
    // this counts.
    const QString text = UserText::singleLine(typed);
    if (text == extraText_)
        return;
    extraText_ = text;
    // The field the user types in is never rewritten.
    const QStringList list = FileKindFilter::splitExtensions(text);
    // A text change that parses to the same list emits changed but not edited.
    const bool listChanged = list != extra_;
    extra_ = list;
    emit changed();
    if (listChanged)
        emit edited();
}

void FileKindFilterModel::setExcludedText(const QString& typed)
{
    const QString text = UserText::singleLine(typed);
    if (text == excludedText_)
        return;
    excludedText_ = text;
    const QStringList list = FileKindFilter::splitExtensions(text);
    const bool listChanged = list != excluded_;
    // Unlike the extra field, the excluded field is rewritten to the joined form when its list
    // changes; a text that parses to the same list stays as typed.
    if (listChanged) {
        // A new list shows in normal form at once.
        excluded_ = list;
        excludedText_ = FileKindFilter::joined(list);
    }
    emit changed();
    if (listChanged)
        emit edited();
}

// Excluded extensions play no part in this check.
bool FileKindFilterModel::importsNothing() const { return FileKindFilter::importsNothing(kinds_, extra_); }

QVariantMap FileKindFilterModel::texts() const
{
    return {
        { QStringLiteral("otherLabel"), FileKindFilter::otherExtensionsLabel() },
        { QStringLiteral("otherPlaceholder"), FileKindFilter::otherExtensionsPlaceholder() },
        { QStringLiteral("excludeLabel"), FileKindFilter::excludeExtensionsLabel() },
        { QStringLiteral("excludePlaceholder"), FileKindFilter::excludeExtensionsPlaceholder() },
        { QStringLiteral("excludeHelp"), FileKindFilter::excludeHelp() },
        { QStringLiteral("importsNothing"), FileKindFilter::importsNothingWarning() },
    };
}

void FileKindFilterModel::toggle(int chipIndex)
{
    const QList<FileKind>& offered = FileKindFilter::offeredKinds();
    // An index outside the offered chips is ignored.
    if (chipIndex < 0 || chipIndex >= offered.size())
        return;
    kinds_ = FileKindFilter::toggle(kinds_, offered.at(chipIndex));
    emit changed();
    emit edited();
}
