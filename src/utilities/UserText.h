#pragma once

#include <QString>

// Text that comes from a user, a card or a file, made safe to show inside the program's own.
namespace UserText {

// The text as one line: line breaks (a CR LF pair counts once) and control characters become
// spaces; everything else stays as typed. What every single-line field keeps.
QString singleLine(const QString& text);

// The text set into a sentence as a unit of its own (U+2068 ... U+2069): its direction marks and
// overrides end with it, so a name cannot reverse or reorder the sentence around it.
QString isolated(const QString& text);

// The text for a channel that shows plain text (a desktop notice): the isolation marks are
// layout for the window's own sentences and go, and with them the direction overrides and
// embeddings a name may carry, which nothing would end there.
QString plain(const QString& text);

} // namespace UserText
