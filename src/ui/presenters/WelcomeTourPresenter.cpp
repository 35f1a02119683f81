/*
 * Holds the tour's content in one static page list and derives every button state from a step
 * index compared with the last page's index. Steps before the last show Skip and Next and move one
 * page on; the last shows Start now and reports that the tour ends. Callers keep the step and pass
 * it back after each advance().
 */
#include "WelcomeTourPresenter.h"

namespace WelcomeTourPresenter {

const QList<Page>& pages()
{
    // Built once on first call and returned by reference, so every caller reads the same list; the
    // first page is the hero page and has no steps.
    static const QList<Page> all = {
        { QStringLiteral("Corvane"), QStringLiteral("Just plug an SD card. Everything lands where it should."), {}, true },
        { QStringLiteral("Set up once"),
          QStringLiteral("Every project remembers where files go and how they're organized."),
          {
              { QStringLiteral("folder.badge.plus"), QStringLiteral("Pick a destination"),
                QStringLiteral("One folder, plus as many backups as you like.") },
              { QStringLiteral("list.bullet.indent"), QStringLiteral("Organize automatically"),
                QStringLiteral("Folders build from date, camera, or shot type — pulled from the files.") },
              { QStringLiteral("bubble.left.and.questionmark"), QStringLiteral("Ask only what's missing"),
                QStringLiteral("Add an {INPUT} step for the one thing files don't know.") },
          },
          false },
        { QStringLiteral("Then just plug in"),
          QStringLiteral("From here on, every card takes care of itself."),
          {
              { QStringLiteral("bolt.fill"), QStringLiteral("Starts by itself"),
                QStringLiteral("Copying begins the moment a card mounts. Archived shots are skipped.") },
              { QStringLiteral("checkmark.shield.fill"), QStringLiteral("Always verified"),
                QStringLiteral("Every file is checked with SHA-256 while it copies — still, always shoot to two cards.") },
              { QStringLiteral("eject.fill"), QStringLiteral("Safe to pull out"),
                QStringLiteral("Corvane ejects the card and tells you when it's safe.") },
          },
          false },
    };
    return all;
}

namespace {
// With the three pages listed this is 2, so steps 0 and 1 show Skip and Next.
int lastStep() { return static_cast<int>(pages().size()) - 1; }
} // namespace

bool showsSkip(int step) { return step < lastStep(); }

QString mainButtonTitle(int step) { return step < lastStep() ? QStringLiteral("Next") : QStringLiteral("Start now"); }

Advance advance(int step)
{
    // From step 0 this gives {1, false}; from step 2, the last, it stays at 2 and reports
    // finishes, and so does any step past the last, without moving.
    if (step < lastStep())
        return { step + 1, false };
    return { step, true };
}

} // namespace WelcomeTourPresenter
