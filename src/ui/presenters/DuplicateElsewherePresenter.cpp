/*
 * Builds the sentence that names the file and the project it seems already imported into. Both
 * names are passed through UserText::isolated and wrapped in straight quotes.
 */
#include "DuplicateElsewherePresenter.h"
#include "utilities/UserText.h"

namespace DuplicateElsewherePresenter {

QString explanation(const QString& fileName, const QString& elsewhereProjectName)
{
    return u'"' + UserText::isolated(fileName) + u'"' + QStringLiteral(" looks like it's already been imported into ") + u'"'
        + UserText::isolated(elsewhereProjectName) + u'"' + QStringLiteral(". The card may not have been ")
        + QStringLiteral("reformatted since \u2014 other files on it could be there too.");
}

} // namespace DuplicateElsewherePresenter
