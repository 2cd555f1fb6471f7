// The message told for each failure of the data layer, by the file it names (Describe), and the
// names of what the engine keeps beside a file, which other messages share.
#include "platform/dao/Errors.h"
#include "platform/dao/Format.h"

#include <QDir>
#include <QFileInfo>

namespace platform::dao {

// What the engine keeps at a name beside the file at path: its journal, its write-ahead log or that
// log's index, for a message that names it.
QString KeptBeside(const QString &path, const QString &beside)
{
    // The path is turned to the system's own separators here, so a caller passes it as it holds
    // it, as InTheWayText does.
    const QString file = QDir::toNativeSeparators(path);
    // A name that ends with neither log suffix is told as the journal, so another kind of file
    // beside the database would need a branch of its own here, or the message would name the wrong
    // thing. The text is a noun phrase without a capital or a full stop, since InTheWayText sets
    // it in the middle of a sentence.
    return beside.endsWith(QLatin1String(LogSuffix)) ? QStringLiteral("the write-ahead log of %1").arg(file)
           : beside.endsWith(QLatin1String(LogIndexSuffix))
               ? QStringLiteral("the index of the write-ahead log of %1").arg(file)
               : QStringLiteral("the journal of every change to %1").arg(file);
}

// The message of Failure::JournalInTheWay: what the engine keeps at inTheWay, beside the file at
// path, and what stands there instead.
QString InTheWayText(const QString &path, const QString &inTheWay, const QString &what)
{
    // The last argument must be a noun phrase that fits before "stands there". For /s/a.db and a
    // journal name of /s/a.db-journal this reads "keeps the journal of every change to /s/a.db
    // beside it, as /s/a.db-journal, and something other than a file stands there". The name in
    // the way fills both places marked %2.
    return QStringLiteral("The database engine keeps %1 beside it, as %2, and %3 stands there. Kestrova has "
                          "left %2 as it is: move or rename it, then try again.")
        .arg(KeptBeside(path, inTheWay), QDir::toNativeSeparators(inTheWay), what);
}

// The message for a file that another program would not let go. The name goes in as it is given:
// unlike KeptBeside, this does not change its separators, so the caller does that first, as
// Describe does. It starts the sentence, so it must read well there.
QString HeldText(const QString &named)
{
    return QStringLiteral(
               "%1 is held by another program (a file server that shares its folder holds a file so "
               "for a computer on the network that has it open), which did not let it go in the time "
               "the system gives for that, so Kestrova could not open it. Kestrova has left it as it "
               "is. Close it in the program, or on the computer, that has it open, or have the file "
               "server let it go, then try again.")
        .arg(named);
}

namespace {

// What became of a row that a rule of the file kept out: the engine never wrote it, or Kestrova
// took it back.
enum class RowWas { NotWritten, TakenBack };

// The message of a failure in which a rule that another program put in the file kept the row
// out of the file: what the rule did, after the words "a rule that another program put in the
// file", and, where the step that failed left the file as it was (or as it was but for its first
// write mark), how it was left so.
QString RuleText(const QString &file, const QString &what, Written written, RowWas row)
{
    // Stays empty where more than the first write mark reached the file, or a change was being
    // taken back: the message then claims nothing about how the file was left, and the row
    // argument has no effect on it.
    QString done;
    // With Written::Nothing and RowWas::NotWritten this gives "Kestrova has left the file as it
    // is. "; with MarkAlone and TakenBack it gives "Kestrova has taken the row back and left the
    // file as it was, but for the mark ...". The space at the end parts it from "Remove", which
    // follows %3 directly, so that an empty text leaves no double space.
    if (written == Written::Nothing || written == Written::MarkAlone)
        done = QStringLiteral("Kestrova has %1left the file as it %2. ")
                   .arg(row == RowWas::TakenBack ? QStringLiteral("taken the row back and ") : QString(),
                        written == Written::Nothing
                            ? QStringLiteral("is")
                            : QStringLiteral("was, but for the mark that Kestrova gives a survey in a write "
                                             "of its own before the survey's first entry"));
    return QStringLiteral("The row was not added to %1: a rule that another program put in the file %2. "
                          "%3Remove that rule from the file, or move the file away: a new survey is then "
                          "made at the next start.")
        .arg(file, what, done);
}

} // namespace

// Builds the message in three steps: it asks what reached the file, picks the text of the failure
// and fits that answer into it where the text has room for it, then adds the caller's own words on
// a line below. The path is wanted as the program holds it, not as it is shown, since it is also
// used to ask FileWatch, to look for the file and to make the journal's name.
QString Describe(Failure failure, const QString &path, const QString &words)
{
    // This is the answer as it stands at the time of the call, so the message must be made while
    // it still tells of the work that failed.
    const Written written = FileWatch::WhatReachedFile(path);
    const QString file = QDir::toNativeSeparators(path);
    // Told only where nothing reached the file in the work under way; where a start wrote to it as
    // it took a change back, that is told instead.
    const bool left = written == Written::Nothing;
    // Begins with a space, so that it can follow a full stop directly and vanish without a trace
    // when empty. It and "left" cannot both hold, since they stand for different values of
    // "written"; for any other value, such as MarkAlone, neither is told.
    const QString takingBack =
        written == Written::TakingBack
            ? QStringLiteral(
                  " Kestrova has written to the file as it took back, from the journal beside it, a "
                  "change that was cut short; the next start takes back what is left of it.")
            : QString();
    QString text;
    // Each text that takes several values gets them in one call of arg, which fills all the places
    // in one pass. With one call after another, a path such as /data/50%2/a.db would have its own
    // "%2" filled by the next value.
    switch (failure) {
    case Failure::FileNotFound:
        text = QStringLiteral("%1 does not exist.").arg(file);
        break;
    case Failure::FolderInTheWay:
        text = QStringLiteral("%1 is a folder, so the database file cannot be kept there. "
                              "Move or rename that folder.")
                   .arg(file);
        break;
    // This text says that the file was left as it is without asking "left", as do several others
    // below, so such a failure must be raised only where nothing was written to the file.
    case Failure::NotARegularFile:
        text = QStringLiteral("%1 is not a regular file (it is a pipe, a device or a socket), so the "
                              "database file cannot be kept there. Kestrova has left it as it is: move or "
                              "rename it.")
                   .arg(file);
        break;
    case Failure::InUse:
        text = QStringLiteral("%1 is in use by another program or another copy of Kestrova. "
                              "Close it and try again.")
                   .arg(file);
        break;
    // A disk can also run full while a start takes a change back, and then the file is no longer
    // as it was: that is what the last place tells. Otherwise the message ends at "try again."
    case Failure::DiskFull:
        text = QStringLiteral("The disk that holds %1 is full. Make room on it and try again.%2")
                   .arg(file, takingBack);
        break;
    case Failure::NoReadPermission:
        text = QStringLiteral("Kestrova has no permission to read %1, and has left it as it is. "
                              "Ask for permission to read and write it.")
                   .arg(file);
        break;
    // The folder is named too because the engine makes its journal there: permission on the file
    // alone does not let a change be stored.
    case Failure::NoPermission:
        text = QStringLiteral("Kestrova has no permission to write %1 or its folder. "
                              "Ask for write permission on both.")
                   .arg(file);
        break;
    // The braces give "why" a scope of its own: without them the later case labels would jump past
    // its initialization, which C++ does not allow.
    case Failure::ReadOnlyDisk: {
        // No permission helps here: the disk takes no writes from anyone until it is made writable,
        // and a read-only disk lets nothing be moved off it, only copied.
        const QString why = QStringLiteral(
            "A memory card with its lock switch on is read-only, and so is a disk that the system has "
            "made read-only after finding errors on it.");
        // A file that is there can be copied away with its survey, while one that is not can only
        // be made elsewhere, so the advice differs. QFileInfo::exists follows links, so a link to
        // a missing file counts as not there.
        text =
            QFileInfo::exists(path)
                ? QStringLiteral(
                      "The disk that holds %1 is read-only, so Kestrova cannot write to it%2.%3 %4 "
                      "Unlock the card, or have the disk checked and made writable again, then "
                      "start Kestrova again; or copy Kestrova's folder, with the survey in it, to "
                      "a disk that can be written, and start Kestrova from there.")
                      .arg(file, left ? QStringLiteral(", and has left the file as it is") : QString(),
                           takingBack, why)
                : QStringLiteral("%1 cannot be made: the disk that holds its folder is read-only. %2 Unlock "
                                 "the card, or have the disk checked and made writable again, then start "
                                 "Kestrova again; or copy Kestrova's folder to a disk that can be written, "
                                 "and start Kestrova from there.")
                      .arg(file, why);
        break;
    }
    case Failure::Damaged:
        // The last place carries the verb, so that the advice reads on from either start. With
        // nothing written: "is damaged. Kestrova has left it as it is: keep a copy for repair".
        // After a change was partly taken back, the sentence on that comes first, then "Keep a
        // copy for repair". The three cases that follow are built the same way.
        text =
            QStringLiteral("%1 is damaged.%2 %3 a copy for repair, and move it away to begin a new survey.")
                .arg(file, takingBack,
                     left ? QStringLiteral("Kestrova has left it as it is: keep") : QStringLiteral("Keep"));
        break;
    case Failure::NotADatabase:
        text =
            QStringLiteral("%1 is not a survey database of Kestrova (it belongs to another program, or it "
                           "is damaged).%2 %3 or rename it, and a new survey is made at the next start.")
                .arg(file, takingBack,
                     left ? QStringLiteral("Kestrova has left it as it is: move") : QStringLiteral("Move"));
        break;
    case Failure::NewerFormat:
        text = QStringLiteral("%1 was made by a newer program, in a format that this version of Kestrova "
                              "cannot use.%2 %3 a newer version of Kestrova with it, or move or rename it, "
                              "and a new survey is made at the next start.")
                   .arg(file, takingBack,
                        left ? QStringLiteral("Kestrova has left it as it is: use") : QStringLiteral("Use"));
        break;
    case Failure::NotATable:
        text =
            QStringLiteral("%1 holds no survey table that Kestrova can use: another program gave the "
                           "table's name to something that is not a table.%2 %3 or rename it, and a new "
                           "survey is made at the next start.")
                .arg(file, takingBack,
                     left ? QStringLiteral("Kestrova has left it as it is: move") : QStringLiteral("Move"));
        break;
    case Failure::UnusableTable:
        // Says "the file" where the cases above say "it", which here could be read as the table.
        // The reason itself comes in the caller's words: RequireFields passes, for example, that
        // the table has no field of a given name, and it appears on the line below.
        text = QStringLiteral("%1 holds a survey table that Kestrova cannot use.%2 %3 it away to begin a new "
                              "survey.")
                   .arg(file, takingBack,
                        left ? QStringLiteral("Kestrova has left the file as it is: move")
                             : QStringLiteral("Move"));
        break;
    // Told apart from FileNotFound because something does stand at the name: the link itself,
    // which has to be mended or removed before a new file can take its place.
    case Failure::BrokenLink:
        text = QStringLiteral("%1 is a link to a file that does not exist. Kestrova has left the link as it "
                              "is: put the file back where the link points, or remove the link to begin a "
                              "new survey.")
                   .arg(file);
        break;
    case Failure::Moved:
        text = QStringLiteral("%1 is no longer in Kestrova's folder: it, or a folder it was in, was deleted, "
                              "moved or renamed while Kestrova was running. Kestrova has made no new file in "
                              "its place. Put the file, or a copy of it, back in its place and try again, or "
                              "close Kestrova: the next start begins a new survey when there is no file.")
                   .arg(file);
        break;
    // Unlike ChangedDuringWrite, this does not warn that what Kestrova wrote may be lost, as the
    // other program's write did not fall within one of its own.
    case Failure::WrittenByOther:
        text = QStringLiteral("%1 was written by another program while Kestrova was running. Kestrova has "
                              "written nothing more to it and opens it again, with every check of a start, "
                              "before the next entry is stored; an analysis that is counting the file "
                              "must end first. Try again once it has.")
                   .arg(file);
        break;
    case Failure::JournalInTheWay:
        // The unconverted path is passed on, since the suffix belongs to the real name and
        // InTheWayText changes the separators of both names itself.
        text = InTheWayText(path, path + QLatin1String(JournalSuffix),
                            QStringLiteral("something other than a file"));
        break;
    case Failure::DiskFailed:
        // One place serves both outcomes: that the file was left, or that a change was being taken
        // back. Where neither holds it is empty, and "Try again" follows at once.
        text = QStringLiteral(
                   "The disk that holds %1 failed as Kestrova used it.%2 Try again; should the disk "
                   "fail again, copy the file to another disk while it can still be read, together with "
                   "the files of its name that stand beside it (ending in -journal, -wal or -shm), "
                   "where there are any.")
                   .arg(file, left ? QStringLiteral(" Kestrova has left the file as it is.") : takingBack);
        break;
    case Failure::CannotCreate:
        text = QStringLiteral("%1 cannot be created: its folder is missing or cannot hold it. Make sure "
                              "that the folder is there and can take new files, then start Kestrova again.")
                   .arg(file);
        break;
    case Failure::AlreadyExists:
        text = QStringLiteral("%1 exists already.").arg(file);
        break;
    case Failure::NotAdded:
        // The words given to RuleText continue "a rule that another program put in the file", so
        // they need a verb and no full stop of their own.
        text = RuleText(
            file, QStringLiteral("set it aside or changed it, and it may do the same to the rows after it"),
            written, RowWas::NotWritten);
        break;
    case Failure::RefusedByRule:
        // RequireFields does not find these rules beforehand: it looks for a field that would
        // refuse every row, and tries its row with the triggers held off. A check, a unique field
        // or a trigger that refuses some rows is therefore told when a row meets it.
        text = RuleText(file,
                        QStringLiteral("(a check of the values, a field that must be unique, or a trigger) "
                                       "refused it, and it may refuse the rows after it"),
                        written, RowWas::NotWritten);
        break;
    case Failure::OthersChanged:
        // The row had gone in before its effect on other rows showed, so it was taken back, and
        // the message says so where the file was left as it was.
        text = RuleText(file, QStringLiteral("deleted, changed or added other rows when it was added"),
                        written, RowWas::TakenBack);
        break;
    case Failure::ChangedDuringWrite:
        text = QStringLiteral(
                   "%1 was changed by another program (a copy put over it, or the file cut short, "
                   "moved or replaced) while Kestrova was writing to it, so what Kestrova wrote may "
                   "not be in it. Kestrova has written nothing more to it, and opens the file that is "
                   "now in its place again, with every check of a start, before the next entry is "
                   "stored. Try again.")
                   .arg(file);
        break;
    case Failure::JournalOfAnotherFile:
        // The same number may stand in a text more than once: the file fills all three places
        // marked %1. The journal's name is made from the unconverted path and only then turned to
        // the system's separators.
        text = QStringLiteral(
                   "Beside %1 is %2, the unfinished change of a file that Kestrova was writing when it "
                   "was ended or the power went, and Kestrova cannot tell that %1 is that file: a "
                   "copy may have been put in its place since. Finishing the change in another file "
                   "would damage it, so Kestrova has left both as they are. Keep the journal, and "
                   "keep it with the file it belongs to: that file, as it stands, may hold a half-done "
                   "change that only the journal can take back. To go on with a copy put in its "
                   "place, move the journal alone out of the folder, then start Kestrova again. To go "
                   "on with the file that was being written, put it back as %1 with the journal "
                   "beside it, and start Kestrova, which takes the half-done change back.")
                   .arg(file, QDir::toNativeSeparators(path + QLatin1String(JournalSuffix)));
        break;
    case Failure::UnknownJournal:
        text = QStringLiteral("Beside %1 is %2, the unfinished change of another program, which was ended "
                              "while it wrote, and Kestrova cannot tell whether it was made to this file. "
                              "Kestrova has left both as they are. If %1 is a copy put in place since, move "
                              "%2 out of the folder; if not, open %1 once with the program that was changing "
                              "it, which finishes or takes back its change. Then start Kestrova again.")
                   .arg(file, QDir::toNativeSeparators(path + QLatin1String(JournalSuffix)));
        break;
    case Failure::HeldByAnother:
        text = HeldText(file);
        break;
    case Failure::WithoutProc:
        text =
            QStringLiteral("%1 cannot be opened safely on this system: the system has no /proc file system "
                           "mounted, through which Kestrova opens a file that stands beside the survey (its "
                           "journal, or a write-ahead log) only where it is the very file that Kestrova "
                           "looked at. Kestrova has left every file as it is. Ask an administrator to mount "
                           "/proc (mount -t proc proc /proc, as every normal start of the system does), then "
                           "start Kestrova again.")
                .arg(file);
        break;
    case Failure::UnknownOrder:
        // RequireFields refuses a table whose own indexes use an unknown order, but its query
        // reads indexes alone, so an order used in a trigger or a check is not found by it.
        text = RuleText(
            file,
            QStringLiteral("(a trigger, a check or an index) sorts or compares texts in an order that "
                           "only that program has, and Kestrova cannot keep it in that order"),
            written, RowWas::TakenBack);
        break;
    default:
        // Failures without a case of their own, such as NoSuchTable, end here. As a default is
        // present, the compiler's usual warning about missing cases is silent, so a failure added
        // to the enum gets this bare text until a case is written for it.
        text = QStringLiteral("Kestrova could not use %1.").arg(file);
        break;
    }
    // The words are added after all the places are filled, so a percent sign in them, as in a name
    // quoted from the file, is kept as it is.
    if (!words.isEmpty())
        text += '\n' + words;
    return text;
}

} // namespace platform::dao
