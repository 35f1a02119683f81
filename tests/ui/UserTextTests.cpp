/*
 * Checks the text rules for names users type. UserText::singleLine turns line breaks and control
 * characters into spaces and leaves everything else as typed. UserText::isolated wraps text in
 * U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE. The last test sets a name
 * holding a U+202E right-to-left override into every presenter sentence that names something. It
 * then scans each result to show the override sits inside an isolate that is closed again.
 */
#include "utilities/UserText.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// One singleLine case: a label for the failure output, the input, and the expected result.
struct LineCase {
    const char* name;
    QString typed;
    QString kept;
};

} // namespace

TEST(UserText, SingleLineTurnsBreaksAndControlsIntoSpaces)
{
    // Each break or control character becomes exactly one space, except that CR LF counts as one
    // break: "Wedding\r\nShoot" (14 characters) becomes "Wedding Shoot" (13). Two line feeds stay
    // two spaces, and spaces already typed are neither collapsed nor trimmed.
    const QList<LineCase> cases {
        { "plain", QStringLiteral("Wedding Shoot"), QStringLiteral("Wedding Shoot") },
        { "line feed", QStringLiteral("Wedding\nShoot"), QStringLiteral("Wedding Shoot") },
        { "CR LF counts once", QStringLiteral("Wedding\r\nShoot"), QStringLiteral("Wedding Shoot") },
        { "lone CR", QStringLiteral("Wedding\rShoot"), QStringLiteral("Wedding Shoot") },
        { "two line feeds", QStringLiteral("a\n\nb"), QStringLiteral("a  b") },
        { "tab", QStringLiteral("a\tb"), QStringLiteral("a b") },
        { "vertical tab and form feed", QStringLiteral("a\vb\fc"), QStringLiteral("a b c") },
        { "NUL, ESC and DEL", QStringLiteral("a") + QChar(0x00) + u'b' + QChar(0x1B) + u'c' + QChar(0x7F) + u'd', QStringLiteral("a b c d") },
        { "NEL", QString::fromUtf16(u"a\u0085b"), QStringLiteral("a b") },
        { "line and paragraph separators", QString::fromUtf16(u"a\u2028b\u2029c"), QStringLiteral("a b c") },
        { "trailing break", QStringLiteral("Shoot\n"), QStringLiteral("Shoot ") },
        { "spaces stay as typed", QStringLiteral("  a  b  "), QStringLiteral("  a  b  ") },
        { "no-break space stays", QString::fromUtf16(u"a\u00A0b"), QString::fromUtf16(u"a\u00A0b") },
        { "accents and emoji stay", QString::fromUtf16(u"Caf\u00E9 \U0001F4F7"), QString::fromUtf16(u"Caf\u00E9 \U0001F4F7") },
        { "direction marks stay (isolated where shown)", QString::fromUtf16(u"a\u202Eb"), QString::fromUtf16(u"a\u202Eb") },
        { "empty", QString(), QString() },
    };
    // EXPECT inside the loop runs every case and tags any failure with its name.
    for (const LineCase& c : cases)
        EXPECT_EQ(UserText::singleLine(c.typed), c.kept) << c.name;
}

TEST(UserText, IsolatedWrapsTheTextInFirstStrongIsolates)
{
    EXPECT_EQ(UserText::isolated(QStringLiteral("Rossi")), QString::fromUtf16(u"\u2068Rossi\u2069"));
    // An existing override is wrapped, not removed.
    EXPECT_EQ(UserText::isolated(QString::fromUtf16(u"\u202Eevil")), QString::fromUtf16(u"\u2068\u202Eevil\u2069"));
    // Even an empty string gets the isolate pair, so the result is two characters long.
    EXPECT_EQ(UserText::isolated(QString()), QString::fromUtf16(u"\u2068\u2069"));
}

#include "ui/presenters/DuplicateElsewherePresenter.h"
#include "ui/presenters/ImportSettingsLink.h"
#include "ui/presenters/ProjectDetailPresenter.h"
#include "ui/presenters/ProjectTilePresenter.h"
#include "ui/presenters/SheetTexts.h"
#include "ui/presenters/StatusStripPresenter.h"
#include "ui/presenters/TemplateTree.h"

#include <functional>

namespace {

// A name that turns everything after it right to left, unless it is isolated.
const QString kReversing = QString::fromUtf16(u"Ros\u202Esi");

// Each case builds its own sentence from the name, so it decides where the name goes: as a whole
// argument, at the end of a path, or inside a placeholder.
struct SentenceCase {
    const char* name;
    std::function<QString(const QString&)> sentence; // the sentence with the name set into it
};

// Puts the same name into the progress, the armed project, the elsewhere project and the first
// input label. Whichever field headline() or detail() reads, the name then appears in the
// sentence.
StatusStripPresenter::Input statusAt(const ImportPhase& phase, const QString& name)
{
    StatusStripPresenter::Input in;
    in.progress = ImportProgress::fresh(phase, name);
    in.armedProjectName = name;
    in.elsewhereProjectName = name;
    in.inputLabels = QStringList { name, QStringLiteral("Client") };
    return in;
}

} // namespace

// Every sentence that names a project, a card, a file, an input or a folder sets the name
// apart, so that a direction override in it ends with the name and the sentence reads on.
TEST(UserText, EveryNameSetIntoASentenceIsIsolated)
{
    // Paths are built by prefixing the name, so the isolate must cover the file or folder part
    // that holds the override. The status cases put the name into the phase and into every other
    // field as well.
    const QList<SentenceCase> cases {
        { "lock banner", [](const QString& n) { return ProjectDetailPresenter::lockMessage(n); } },
        { "save question", [](const QString& n) { return ProjectDetailPresenter::saveQuestionTitle(n); } },
        { "detail delete title", [](const QString& n) { return ProjectDetailPresenter::deleteTitle(n); } },
        { "detail delete message", [](const QString& n) { return ProjectDetailPresenter::deleteMessage(QStringLiteral("/archive/") + n); } },
        { "detail delete description", [](const QString& n) { return ProjectDetailPresenter::deleteDescription(QStringLiteral("/archive/") + n); } },
        { "archived figure", [](const QString& n) {
              return ProjectDetailPresenter::archived(FolderSizeScanner::Measurement { 1, 2 }, QStringLiteral("/archive/") + n).caption;
          } },
        { "exported line", [](const QString& n) { return ProjectDetailPresenter::exportedLine(QStringLiteral("/tmp/") + n + QStringLiteral(".json")); } },
        { "tile delete title", [](const QString& n) { return ProjectTilePresenter::deleteConfirmationTitle(n); } },
        { "tile delete message", [](const QString& n) { return ProjectTilePresenter::deleteConfirmationMessage(QStringLiteral("/archive/") + n); } },
        { "already imported, file", [](const QString& n) { return DuplicateElsewherePresenter::explanation(n, QStringLiteral("Other")); } },
        { "already imported, project", [](const QString& n) { return DuplicateElsewherePresenter::explanation(QStringLiteral("A.JPG"), n); } },
        { "input sheet header, card", [](const QString& n) { return SheetTexts::cardHeader(n, QStringLiteral("Wedding")); } },
        { "input sheet header, project", [](const QString& n) { return SheetTexts::cardHeader(QStringLiteral("EOS"), n); } },
        { "settings loaded from", [](const QString& n) { return ImportSettingsLink::loadedText(QStringLiteral("/tmp/") + n); } },
        { "input summary", [](const QString& n) { return TemplateTree::inputSummary(QStringLiteral("{INPUT:") + n + u'}'); } },
        { "status listening", [](const QString& n) { return StatusStripPresenter::headline(statusAt(ImportPhase::listening(), n)); } },
        { "status input", [](const QString& n) { return StatusStripPresenter::headline(statusAt(ImportPhase::awaitingInput(n), n)); } },
        { "status input labels", [](const QString& n) { return StatusStripPresenter::detail(statusAt(ImportPhase::awaitingInput(n), n)); } },
        { "status scanning", [](const QString& n) { return StatusStripPresenter::headline(statusAt(ImportPhase::scanning(n), n)); } },
        { "status copying from card to project", [](const QString& n) { return StatusStripPresenter::detail(statusAt(ImportPhase::copying(n), n)); } },
        { "status already imported, file", [](const QString& n) {
              return StatusStripPresenter::headline(statusAt(ImportPhase::awaitingDuplicateElsewhere(n, n), n));
          } },
        { "status already imported, project", [](const QString& n) {
              return StatusStripPresenter::detail(statusAt(ImportPhase::awaitingDuplicateElsewhere(n, n), n));
          } },
        { "status finished", [](const QString& n) { return StatusStripPresenter::headline(statusAt(ImportPhase::completed(n), n)); } },
    };
    for (const SentenceCase& c : cases) {
        // The name holds a U+202E, so an override left outside any isolate would reverse the rest
        // of the sentence.
        const QString text = c.sentence(kReversing);
        // Every override is closed by the isolate that holds it.
        qsizetype open = 0;
        // Tracks isolate depth through the sentence: U+2068 opens an isolate, U+2069 closes one,
        // and a U+202E found at depth 0 fails the case.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QChar(0x2068)) {
                ++open;
            } else if (text.at(i) == QChar(0x2069)) {
                --open;
            } else if (text.at(i) == QChar(0x202E)) {
                EXPECT_GT(open, 0) << c.name << ": an override outside an isolate in " << text.toStdString();
            }
        }
        // A depth back at 0 means every isolate that was opened was also closed.
        EXPECT_EQ(open, 0) << c.name << ": " << text.toStdString();
        // Without the override in the text, the depth check would pass with nothing to check, so a
        // sentence that drops the name fails here.
        EXPECT_TRUE(text.contains(QChar(0x202E))) << c.name << ": the name is not in " << text.toStdString();
    }
}
