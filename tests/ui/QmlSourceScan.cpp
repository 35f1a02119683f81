/*
 * Reads QML source text for object declarations, meaning a capitalised, optionally dot-qualified
 * type name followed by "{" where a value may start, together with the property names bound
 * directly inside each declaration. Comments and string contents are blanked first, so braces,
 * colons and names inside them are never read as structure. Afterwards a stack of open braces
 * decides which declaration a "name:" belongs to. sourcesBelow loads every readable .qml file
 * under a folder, keyed by bare file name, and moduleSources applies it to the module's resource
 * folder.
 */
#include "QmlSourceScan.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace QmlSourceScan {

namespace {

// The source with comments and the contents of string literals blanked (newlines kept), so
// braces and colons inside them are not read as structure.
QString blanked(const QString& source)
{
    QString out = source;
    const qsizetype n = source.size();
    qsizetype i = 0;
    // Newlines are kept so that line numbers counted on the blanked text match the source.
    const auto blank = [&](qsizetype at) {
        if (out[at] != u'\n')
            out[at] = u' ';
    };
    while (i < n) {
        const QChar c = source[i];
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n')
                blank(i++);
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            blank(i++);
            blank(i++);
            while (i < n && !(source[i] == u'*' && i + 1 < n && source[i + 1] == u'/'))
                blank(i++);
            if (i < n) {
                blank(i++);
                blank(i++);
            }
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            ++i;
            while (i < n && source[i] != c) {
                // A backslash also consumes the next character, so an escaped quote does not end
                // the literal.
                if (source[i] == u'\\' && i + 1 < n)
                    blank(i++);
                blank(i++);
            }
            // Steps past the closing quote, or past the end if the literal is unterminated, which
            // the loop condition then stops.
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// The dot counts as a name character so qualified names like "anchors.fill" or "Controls.Button"
// are read whole.
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.'; }

// Whether position `at` starts a statement: only white space since the last statement end.
bool startsStatement(const QString& text, qsizetype at)
{
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'{' || c == u';')
            return true;
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Whether position `at` may start an object declaration (a statement, or a value after ":" or
// in a list).
bool startsDeclaration(const QString& text, qsizetype at)
{
    // Unlike startsStatement, this also accepts "}", ":", "," and "[", so "contentItem: Rectangle
    // {" and list elements count as declarations.
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'{' || c == u'}' || c == u';' || c == u':' || c == u',' || c == u'[')
            return true;
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

QList<Declaration> declarations(const QString& source)
{
    static const QRegularExpression typeName(QStringLiteral("^[A-Z]\\w*(\\.[A-Z]\\w*)?$"));
    const QString text = blanked(source);
    QList<Declaration> found;
    // Each "{" pushes one entry and each "}" pops one, so properties always go to the innermost
    // open brace. Under a script block they go nowhere.
    QList<int> frames; // index into `found`, or -1 for a block of script or an object literal
    int line = 1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            ++line;
        } else if (c == u'{') {
            qsizetype end = i;
            // Whitespace, newlines included, is skipped back to the type name. The recorded line
            // is therefore the line of the "{", which can be later than the name's line.
            while (end > 0 && text[end - 1].isSpace())
                --end;
            qsizetype start = end;
            while (start > 0 && isNameChar(text[start - 1]))
                --start;
            const QString name = text.mid(start, end - start);
            if (typeName.match(name).hasMatch() && startsDeclaration(text, start)) {
                found.append({ name, line, {} });
                frames.append(static_cast<int>(found.size()) - 1);
            } else {
                frames.append(-1);
            }
        } else if (c == u'}') {
            // An unmatched "}" on an empty stack is ignored.
            if (!frames.isEmpty())
                frames.removeLast();
        } else if ((c.isLetter() || c == u'_') && !frames.isEmpty() && frames.constLast() >= 0
                   && (i == 0 || !isNameChar(text[i - 1])) && startsStatement(text, i)) {
            qsizetype end = i;
            while (end < n && isNameChar(text[end]))
                ++end;
            qsizetype after = end;
            while (after < n && (text[after] == u' ' || text[after] == u'\t'))
                ++after;
            if (after < n && text[after] == u':')
                found[frames.constLast()].properties.insert(text.mid(i, end - i));
            // Jumps past the rest of the name so its letters are not rescanned as new names.
            i = end - 1;
        }
    }
    return found;
}

QMap<QString, QString> moduleSources()
{
    return sourcesBelow(QStringLiteral(":/Corvane/UI"));
}

QMap<QString, QString> sourcesBelow(const QString& folder)
{
    QMap<QString, QString> sources;
    // Recursive, and matching only regular files with the .qml suffix. Files that fail to open are
    // skipped silently, and contents are decoded as UTF-8.
    QDirIterator it(folder, { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            sources.insert(QFileInfo(path).fileName(), QString::fromUtf8(file.readAll()));
    }
    return sources;
}

} // namespace QmlSourceScan
