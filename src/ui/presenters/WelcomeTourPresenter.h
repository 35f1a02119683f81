#pragma once

#include <QList>
#include <QString>

// The first-run tour: three pages, Skip on all but the last, Next, then Start now.
namespace WelcomeTourPresenter {

struct Step {
    QString symbol;
    QString title;
    QString text;
    bool operator==(const Step&) const = default;
};

struct Page {
    QString title;
    QString subtitle;
    QList<Step> steps;
    bool isHero = false;
};

const QList<Page>& pages();

bool showsSkip(int step);
QString mainButtonTitle(int step);
inline const QString kSkip = QStringLiteral("Skip");

// What the main button does on a page: go to the next page, or end the tour (mark it seen,
// then finish).
struct Advance {
    int nextStep = 0;
    bool finishes = false;
    bool operator==(const Advance&) const = default;
};
Advance advance(int step);

} // namespace WelcomeTourPresenter
