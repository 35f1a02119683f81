#pragma once

#include <QString>
#include <QStringList>

// The rules and texts of the additional destinations field.
namespace SecondaryDestinations {

struct Addition {
    QStringList paths;  // the list after the choice
    QString refusal;    // one line saying why the folder was not added; empty when it was
};

// Appends a chosen folder unless it is the primary destination or already listed; paths are
// compared cleaned ("/x" equals "/x/"), and the stored text is the chosen one.
Addition add(const QStringList& paths, const QString& primaryDestination, const QString& chosen);
// Without the entry at that position; an index no longer in the list changes nothing.
QStringList remove(const QStringList& paths, int index);

QString header();
QString help();
QString emptyText();
QString removeTitle();
QString addTitle();
QString refusedAsPrimary();
QString refusedAsListed();

} // namespace SecondaryDestinations
