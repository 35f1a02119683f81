#pragma once

// What an opener makes of a mark in "<history>-locks" that is not its own, decided from what was
// seen of it; acting on the verdict is left to the caller. Nothing here looks at the disk.
namespace MarkJudgment {

// The history file at the path born before the mark was made (so the mark's numbers are its
// own), after it, or unknown where the disk keeps no birth times.
enum class Birth { Before, After, Unknown };

struct Facts {
    // Removed meanwhile by the process that let go of it.
    bool gone = false;
    // Locked by an open file description that is not the opener's own: a process that lives.
    bool heldByAnother = false;
    // A link to a file, or a plain file named after numbers.
    bool link = false;
    // A link to the very file at the path (the opener holds that file's locks itself).
    bool sameFile = false;
    // Another name of a link mark judged just before, whose verdict stands for it.
    bool nameOfJudged = false;
    // The numbers in its name are those of the file at the path.
    bool sameNumbers = false;
    Birth birth = Birth::Unknown;
    // The log at the path holds frames.
    bool logFrames = false;
};

enum class Verdict {
    Gone,       // removed meanwhile by the process that let go of it
    Ours,       // held, and of this very file
    Own,        // left behind; the log at the path is this file's own
    Alias,      // another name of a mark judged already: only the name goes
    Undecided,  // left behind by a link to another file: a copy of this one, or another file
    Foreign,    // left behind; the log at the path is its file's
    LogAlone,   // left behind by a plain mark, whose file was not this one: the log goes alone
    Discarded,  // its file has no name left but the mark: nobody can read what its log holds
    StillOpen,  // refused: a process that lives holds it for a file that is not this one
    CannotTell, // refused: nothing shows whose the log at the path is
};

constexpr Verdict decide(const Facts& mark)
{
    if (mark.gone)
        return Verdict::Gone;
    // Its locks are the opener's own file's, so they say nothing of another process: whoever
    // holds the file, its log is the file's own, and the name is one too many.
    if (mark.link && mark.sameFile)
        return Verdict::Own;
    if (mark.nameOfJudged)
        return Verdict::Alias;
    if (mark.heldByAnother)
        return !mark.link && mark.sameNumbers ? Verdict::Ours : Verdict::StillOpen;
    if (mark.link)
        return Verdict::Undecided;
    // A plain mark names its file by numbers alone, and the kernel hands those out again: equal
    // numbers prove the same file only with a birth time not after the mark's.
    if (!mark.logFrames)
        return Verdict::Own;
    if (!mark.sameNumbers)
        return Verdict::CannotTell;
    switch (mark.birth) {
    case Birth::Before:
        return Verdict::Own;
    case Birth::After:
        return Verdict::LogAlone;
    case Birth::Unknown:
        break;
    }
    return Verdict::CannotTell;
}

// An undecided link once nobody uses either file: a copy of the history (byte for byte the same,
// as a folder copied whole leaves it) or another file.
constexpr Verdict decideUndecided(bool sameBytes)
{
    return sameBytes ? Verdict::Own : Verdict::Foreign;
}

// The opener's own mark, when it lets go as the last holder of a file no longer at the path:
// `namesLeft` counts the file's names, the link mark's included.
constexpr Verdict decideLeaving(bool link, unsigned long namesLeft)
{
    // With no name left but the mark, nobody can read what its log holds.
    if (namesLeft <= (link ? 1u : 0u))
        return Verdict::Discarded;
    return link ? Verdict::Foreign : Verdict::LogAlone;
}

} // namespace MarkJudgment
