// The messages that name what stands beside a file: the engine's files that go with a file
// refused, a log that the file reads as damaged with, files the clerk's account may not remove,
// and a journal that the system did not remove.
#include "platform/dao/Beside.h"
#include "platform/dao/Errors.h"
#include "platform/dao/Format.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace platform::dao {

// Turns the names into one phrase for a message: none gives an empty string, one gives that name
// alone, and a, b and c give "a, b and c". decodeName comes first because the names are kept as
// the bytes the file system uses, not as text.
QString NamesOf(const std::vector<QByteArray> &names)
{
    QStringList listed;
    for (const QByteArray &name : names)
        listed << QDir::toNativeSeparators(QFile::decodeName(name));
    // Settles the empty list before takeLast, which needs at least one entry; it also keeps a
    // single name from being written as " and a".
    if (listed.size() < 2)
        return listed.join(QString());
    const QString last = listed.takeLast();
    return QStringLiteral("%1 and %2").arg(listed.join(QStringLiteral(", ")), last);
}

// The gate for WithFilesBeside: true for the failures whose message has the clerk move the file
// away. Whatever is not listed, a Failure added later included, falls to false, and its message
// then says nothing of the journal or log beside the file.
bool TellsToMoveAway(Failure failure)
{
    switch (failure) {
    case Failure::Damaged:
    case Failure::NotADatabase:
    case Failure::NewerFormat:
    case Failure::NotATable:
    case Failure::UnusableTable:
        return true;
    default:
        return false;
    }
}

// Adds to a refusal's text a sentence that names what stands at the three names, so that it is
// moved together with the file. The text comes back unchanged for a failure of another sort, or
// where nothing stands there.
QString WithFilesBeside(Failure failure, const QString &text, const Beside &beside)
{
    // Only a message that tells the clerk to move the file away: the files beside it are its own,
    // and a file put in its place would take them for its own.
    if (!TellsToMoveAway(failure))
        return text;
    QStringList named;
    // All() gives journal, log and index in that order, which is the order the message names them
    // in.
    for (const BesideFile *at : beside.All()) {
        if (!at->Stands())
            continue;
        // Index and Journal are settled first, so the last two choices are about a log. Only there
        // does the size count: a log of more than 0 bytes is said to hold the latest changes, so
        // that nobody leaves it behind as worthless, while an empty one is called empty.
        const QString role =
            at->role == BesideFile::Role::Index     ? QStringLiteral("its write-ahead log's index")
            : at->role == BesideFile::Role::Journal ? QStringLiteral("the journal of its changes")
            : at->HoldsSomething()                  ? QStringLiteral("its write-ahead log, which holds its "
                                                                                      "latest changes")
                                                    : QStringLiteral("its write-ahead log, empty");
        named << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(QFile::decodeName(at->name)), role);
    }
    if (named.empty())
        return text;
    // Counted before takeLast shortens the list. With two files named, one entry is left after it,
    // and a count taken then would choose the wording for a single file.
    const bool one = named.size() == 1;
    const QString last = named.takeLast();
    // takeLast has already removed the last name, so an empty list here means there was only one.
    // With three, the first two are joined by a comma and the last follows "and".
    const QString list =
        named.isEmpty() ? last : QStringLiteral("%1 and %2").arg(named.join(QStringLiteral(", ")), last);
    // arg binds to the sentence in brackets, not to the sum: a "%1" that happens to stand in the
    // text given, from a file's name say, is left as it is.
    return text + '\n' +
           (one ? QStringLiteral(
                      "Beside it is %1, which belongs to it: move that together with the file, and "
                      "keep the two together.")
                : QStringLiteral(
                      "Beside it are %1, which belong to it: move them together with the file, and "
                      "keep them all together."))
               .arg(list);
}

namespace {

// The log, and its index where there is one, as a message names them.
QString TheLog(const QString &index)
{
    // An empty index means that none is to be named. The longer form closes with a comma because
    // the callers carry on after it, as in "the log and its index, X, as they are".
    return index.isEmpty()
               ? QStringLiteral("the log")
               : QStringLiteral("the log and its index, %1,").arg(QDir::toNativeSeparators(index));
}

} // namespace

// Adds to the refusal already worded that the log beside the file is what brings it about, the
// file alone being sound. It returns text, not an Error, so the caller keeps the Failure it
// refused with. Both cases are told, since the log may be the file's own or another's: moved out
// and kept in the one, moved together with the file in the other.
QString RefusedOnlyWithLog(const QString &text, const QString &file, const QString &log, const QString &index)
{
    const QString shown = QDir::toNativeSeparators(file);
    return text + '\n' +
           QStringLiteral(
               "So %1 reads with the write-ahead log beside it, %2, which holds the file's first page, "
               "where a file tells whose it is and which tables it holds; read on its own, %1 is "
               "sound. Kestrova has left the file and %3 as they are. Should the log belong to another "
               "file (one that %1 was put in place of, say), move %3 out of the folder, keeping them, "
               "then start Kestrova again; should it belong to %1, move them together with the file.")
               .arg(shown, QDir::toNativeSeparators(log), TheLog(index));
}

// Stands as a whole message, where RefusedOnlyWithLog adds to one. The caller must have read the
// file both with its log and without it, as the wording states the outcome of both; nothing is
// looked at here.
QString DamagedOnlyWithLog(const QString &file, const QString &log, const QString &index)
{
    const QString shown = QDir::toNativeSeparators(file);
    const QString logs = TheLog(index);
    return QStringLiteral(
               "%1 reads as sound on its own, but as damaged with the write-ahead log beside it, %2: "
               "the log may belong to another file, such as one that %1 was put in place of. Kestrova "
               "has left the file and %3 as they are. Keep the log with the file it belongs to. To go "
               "on with %1 as it is, move %3 out of the folder, then start Kestrova again.")
        .arg(shown, QDir::toNativeSeparators(log), logs);
}

// Words the refusal of a log that the file's own header rules out. The caller has judged that
// already; soundAlone, too, is its finding on the file read without the log, and chooses whether
// the clerk is told that the file is sound or to keep a copy of it for repair.
Error LogOfAnotherFile(const QString &path, const Beside &beside, bool soundAlone)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString log = QDir::toNativeSeparators(QFile::decodeName(beside.log.name));
    // The index is named only where the walk found something at its name. The choice of "them" or
    // "it" below rests on the same test, so the pronoun agrees with what is named here.
    const QString logs = TheLog(beside.index.Stands() ? QFile::decodeName(beside.index.name) : QString());
    // The values go in through one call of arg, which does not look for markers in what it has
    // just put in; with one call after another, a "%2" within a file's name would be replaced as
    // well. The sentence for %3 ends with its own space, because the text has none between %3 and
    // the next word.
    return Error(
        Failure::LogOfAnotherFile,
        QStringLiteral(
            "Beside %1 is a write-ahead log, %2, that would change the survey: the database engine reads "
            "every file with the log beside it. But the header of %1 says that it keeps no log, and the "
            "engine writes that into a header only once it has written the whole of the file's own log "
            "into the file and removed the log. So the log was not left for %1 as it is now: it belongs "
            "to another file, or was left behind when %1, or a copy of it, was put in place. %3Kestrova "
            "has left %1 and %4 as they are. To go on with %1 as it is, move %4 out of the folder, "
            "keeping %5, then start Kestrova again. To go on with the file the log belongs to, put "
            "that file back as %1 with the log beside it.")
            .arg(file, log,
                 soundAlone ? QStringLiteral("Read on its own, %1 is sound. ").arg(file)
                            : QStringLiteral("Read on its own, %1 is damaged as well: keep a copy of it for "
                                             "repair. ")
                                  .arg(file),
                 logs, beside.index.Stands() ? QStringLiteral("them") : QStringLiteral("it")));
}

// Only words the refusal: it does not look at log.removable, so the caller must have found that
// the account may write the log into the file but not remove it. The owner is named because a
// start from that account is one of the two ways out.
Error LogNotRemovable(const QString &path, const BesideFile &log)
{
    // Taken from the log's own name rather than from path: the engine keeps its files beside the
    // file that the links lead to, so where path is a link, its folder may be another one than the
    // folder whose permissions stand in the way.
    const QString folder = QDir::toNativeSeparators(QFileInfo(QFile::decodeName(log.name)).absolutePath());
    return Error(
        Failure::NoPermission,
        QStringLiteral(
            "Beside %1 is its write-ahead log, %2, which belongs to the account %3. Kestrova writes the "
            "log into the file and removes it as it starts, but this account may not remove it from "
            "%4, where only a file's owner, the folder's owner or an administrator may remove it. "
            "Kestrova has left %1 and the log as they are. Start Kestrova once from the account %3, "
            "which takes the log over and removes it, or ask an administrator to give the log to this "
            "account; then start Kestrova again.")
            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(QFile::decodeName(log.name)),
                 log.OwnerName(), folder));
}

// unfinished decides what the clerk is told to do. A journal with a change cut short must stay
// with the file until it is played, while one without may simply be removed. As with
// LogNotRemovable, the caller has already judged that the account may not remove it.
Error JournalNotRemovable(const QString &path, const BesideFile &journal, bool unfinished)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString name = QDir::toNativeSeparators(QFile::decodeName(journal.name));
    const QString folder =
        QDir::toNativeSeparators(QFileInfo(QFile::decodeName(journal.name)).absolutePath());
    // Begins with "but" and ends with a full stop because both messages below put it in the
    // middle, after the words on removing the journal and before "Kestrova has left".
    const QString mayNot =
        QStringLiteral("but this account may not remove it from %1, where only a file's owner, "
                       "the folder's owner or an administrator may remove it.")
            .arg(folder);
    // This message never offers removal: without the journal the half-written change could not be
    // taken back. Its ways out are a start from the owner's account, or the journal given to this
    // one.
    if (unfinished)
        return Error(
            Failure::NoPermission,
            QStringLiteral(
                "Beside %1 is its journal, %2, which belongs to the account %3. It holds a change to %1 "
                "that was cut short (Kestrova was ended, or the power went, as it wrote), which only the "
                "journal can take back. Kestrova takes the change back as it starts and then removes the "
                "journal, %4 Kestrova has left %1 and the journal as they are: keep them together. Start "
                "Kestrova once from the account %3, which takes the change back and removes the journal, or "
                "ask an administrator to give the journal to this account; then start Kestrova again.")
                .arg(file, name, journal.OwnerName(), mayNot));
    // Here nothing would be lost with the file, so removing it is offered. It is refused all the
    // same, because the engine would write its next journal into a file that this account could
    // not remove afterwards.
    return Error(
        Failure::NoPermission,
        QStringLiteral(
            "Beside %1 is a file at the name of its journal, %2, which belongs to the account %3 and holds "
            "no unfinished change. The database engine would write the journal of every change to %1 into "
            "it and remove it as Kestrova closes, %4 Kestrova has left %1 and that file as they are. Ask "
            "the account %3 or an administrator to remove the file, or to give it to this account; then "
            "start Kestrova again.")
            .arg(file, name, journal.OwnerName(), mayNot));
}

// Explains a file that FirstNotMade picked out. The message is put together from parts: what the
// file holds, what the engine would do with it, why that is not let happen, and what the clerk can
// do. Each part is chosen by the same few facts worked out first, so a change to one of those
// facts changes several parts together.
Error NotMadeByTheEngine(const QString &path, const BesideFile &at, const struct stat &survey)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString name = QDir::toNativeSeparators(QFile::decodeName(at.name));
    // What is not a journal is worded as a log below; an index is not expected here, as
    // FirstNotMade judges only the journal's and the log's names.
    const bool journal = at.role == BesideFile::Role::Journal;
    // Judged by the reading, not the size: a journal with a cleared header may have many bytes and
    // still hold nothing to play. A file that could not be read counts as holding something, so
    // that it is not described as empty.
    const bool holds = at.reading != BesideFile::Reading::Nothing;
    const QString surveyOwner = AccountName(survey.st_uid);
    // Run as the administrator, the engine gives what it takes up there the survey's owner.
    const bool administrator = ::geteuid() == 0;
    // True only in a run as the administrator, for a file of neither the survey's owner nor the
    // administrator. A file owned by account 0 is thus explained by the owner and permissions
    // expected of the engine's files, not as another account's.
    const bool anotherAccount = administrator && at.owner != survey.st_uid && at.owner != 0;
    // Four octal digits, filled with zeros: 0640 shows as "0640", and with the set-group bit as
    // "2640".
    const QString mode = QStringLiteral("%1").arg(at.mode, 4, 8, QLatin1Char('0'));
    const QString surveyMode = QStringLiteral("%1").arg(survey.st_mode & 0777, 4, 8, QLatin1Char('0'));
    // The file's mode keeps its special bits, but the survey's is cut to 0777, so a file of 02640
    // beside a survey of 0640 counts as different. Where the two agree the clause is left out, and
    // it is the owner that tells the file apart. Its commas let it follow the account's name.
    const QString permissions =
        at.mode == (survey.st_mode & 0777)
            ? QString()
            : QStringLiteral(", with permissions %1 where %2 has %3,").arg(mode, file, surveyMode);
    // A journal of the engine's, left holding nothing, whose mark names another file than the
    // survey: one copied with the survey it was made for (a copy is a new file, with a file number
    // of its own), or another survey's. Nothing proves it the survey's own, but it holds nothing:
    // moving it away loses nothing.
    const bool markedForAnother = journal && !holds && at.markedFor && !at.ClearedJournalOf(survey);
    // The mark for another file is asked first, because such a journal also meets the next test,
    // which would give the shorter wording without the reason.
    const QString what =
        markedForAnother
            ? QStringLiteral("holds no unfinished change: it is a journal that Kestrova's database engine "
                             "cleared as its change ended, but made for another file than %1 (its mark "
                             "names another file number, as the journal of a survey copied together with "
                             "it does, a copy being a new file)")
                  .arg(file)
        : !holds && journal ? QStringLiteral("holds no unfinished change")
        : !holds            ? QStringLiteral("holds nothing that the database engine would read")
        : journal
            ? QStringLiteral("holds what the database engine would take for the journal of a change to %1 "
                             "that was cut short")
                  .arg(file)
            : QStringLiteral("holds what the database engine would take up as the write-ahead log of %1")
                  .arg(file);
    // Empty unless run as the administrator, so the sentences below read on without it. It opens
    // with a comma because it continues a list of what the engine would do.
    const QString given =
        administrator ? QStringLiteral(", give it to the account %1 (the owner of %2)").arg(surveyOwner, file)
                      : QString();
    // Each choice begins with a verb, as the final text puts it after "The database engine would".
    // The log comes first because what it holds makes no difference to the wording; for a journal
    // it decides between being played and being written into.
    const QString would =
        !journal
            ? QStringLiteral("read it as the log of %1, write into it%2 and remove it as Kestrova starts")
                  .arg(file, given)
        : holds
            ? QStringLiteral("play it into %1 as it first reads the survey%2 and remove it").arg(file, given)
            : QStringLiteral("write the journal of every change to %1 into it%2 and remove it as Kestrova "
                             "closes")
                  .arg(file, given);
    const QString kind = journal ? QStringLiteral("journal") : QStringLiteral("log");
    // Two rules can refuse the file, and the one that applies is named. Another account's file is
    // refused to the administrator whatever its permissions; otherwise it is the owner or the
    // permissions that do not match what the engine gives its files.
    const QString why =
        anotherAccount
            ? QStringLiteral(
                  "Kestrova lets the engine take up there only a file of the account %1, which owns "
                  "%2 and every %3 the engine makes for it, and this one belongs to another account.")
                  .arg(surveyOwner, file, kind)
            : QStringLiteral(
                  "Kestrova lets the engine take up there only a file with the owner and the "
                  "permissions that the engine gives every %1 it makes (the permissions of %2, and "
                  "%3), and this one has others, so Kestrova cannot tell it from another program's "
                  "file.")
                  .arg(kind, file,
                       administrator ? QStringLiteral("its owner")
                                     : QStringLiteral("its owner or this account"));
    // Another account's file that holds something may be the survey's own unfinished change or
    // log, so giving it to the survey's owner is offered before moving it away. The second choice
    // needs a file that holds nothing, so the first two never both apply.
    const QString todo =
        anotherAccount && holds
            ? QStringLiteral(
                  "Should the file belong to %1, ask an administrator to give it to the account %2; "
                  "otherwise ask "
                  "the account %3 or an administrator to move it out of the folder, keeping it. Then start "
                  "Kestrova again.")
                  .arg(file, surveyOwner, at.OwnerName())
        : markedForAnother
            ? QStringLiteral("As it holds nothing, moving it out of the folder (or removing it) loses "
                             "nothing: move it, or ask the account %1 or an administrator to; then start "
                             "Kestrova again.")
                  .arg(at.OwnerName())
            : QStringLiteral(
                  "Ask the account %1 or an administrator to move the file out of the folder (or to "
                  "remove it, should it be of no use); then start Kestrova again.")
                  .arg(at.OwnerName());
    // The parts already contain file and account names, so they go in together in one call, as in
    // LogOfAnotherFile. The permissions follow the owner with no space between, since that clause
    // brings its own comma or is empty.
    return Error(
        Failure::JournalInTheWay,
        QStringLiteral("Beside %1 is a file at the name of its %2, %3, which belongs to the account %4%5 "
                       "and %6. The database engine would %7. %8 Kestrova has left %1 and that file as "
                       "they are. %9")
            .arg(file, journal ? QStringLiteral("journal") : QStringLiteral("write-ahead log"), name,
                 at.OwnerName(), permissions, what, would, why, todo));
}

// Words a removal that failed after the change was taken back. number is the errno of that
// removal, which the caller must have kept before another call could overwrite it. It chooses both
// the Failure and the advice.
Error JournalNotRemoved(const QString &path, const QByteArray &journal, int number)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString name = QDir::toNativeSeparators(QFile::decodeName(journal));
    // The journal's change is in the file now, synced before the removal: removing the journal loses
    // nothing, and a start with it still there takes the same change back once more.
    const QString taken =
        QStringLiteral(
            "Beside %1 is its journal, %2, of a change to %1 that was cut short (Kestrova was ended, "
            "or the power went, as it wrote). Kestrova has taken the change back, so %1 no longer "
            "needs the journal, but the journal could not be removed")
            .arg(file, name);
    // Stands for a cause that the switch does not know; the cases that know better replace it.
    Failure failure = Failure::Engine;
    QString why;
    // The opening sentence has no full stop, so each cause continues it with a colon or a comma.
    // The case of a named attribute closes it with a full stop instead, because a whole message
    // follows.
    switch (number) {
    case EACCES:
    case EPERM:
        // The journal, or its folder, has an attribute that keeps it from being removed: named.
        if (std::optional<Error> kept =
                KeptFromRemoval(QFile::decodeName(journal), QString::fromLocal8Bit(std::strerror(number))))
            return Error(Failure::KeptByAttribute, taken + QStringLiteral(". ") + kept->message());
        // Reached only where KeptFromRemoval gave no attribute to name, so the text can offer no
        // more than the possible causes.
        failure = Failure::NoPermission;
        why =
            QStringLiteral(
                ": the system did not permit it, though this account may remove files from its folder. The "
                "journal may be marked so that nobody may change or remove it (the immutable or append-only "
                "attribute), or a security rule of the system keeps it. Kestrova has left it as it is. Ask "
                "an administrator to remove %1, or to let this account remove it; then start Kestrova again.")
                .arg(name);
        break;
    case EIO:
        failure = Failure::DiskFailed;
        why = QStringLiteral(
                  ": the disk that holds it failed as the system removed it. Kestrova has left it there. "
                  "Start Kestrova again; should the disk fail again, copy %1 and its journal to "
                  "another disk while they can still be read.")
                  .arg(file);
        break;
    case EBUSY:
        failure = Failure::InUse;
        why = QStringLiteral(
            ": the system answered that it is in use (on a shared folder, another computer may hold it open; "
            "or something is mounted at its name). Kestrova has left it there. Close the program that holds "
            "it, or restart the computer that holds it; then start Kestrova again.");
        break;
    // Points to "the cause that the system gives below", which is the line that the return adds;
    // the two must stay together.
    default:
        why = QStringLiteral(
            ", for the cause that the system gives below. Kestrova has left it there. Mend that cause, then "
            "start Kestrova again.");
        break;
    }
    return Error(failure, taken + why + '\n' + QString::fromLocal8Bit(std::strerror(number)));
}

// held is either the survey itself or one of the engine's files beside it, and the message must
// tell which, because path alone would name the wrong file for a held journal or log.
Error HeldByAnother(const QString &path, const QByteArray &held)
{
    const QString name = QFile::decodeName(held);
    // The survey by the path it is known by; a file beside it with what it is to the survey.
    QString named = QDir::toNativeSeparators(path);
    // Where no suffix fits, the survey itself is held and the name set above remains. Otherwise
    // the file's own name is followed by what it is to the survey, between commas so that the
    // sentence can go on.
    for (const char *suffix : {JournalSuffix, LogSuffix, LogIndexSuffix})
        if (name.endsWith(QLatin1String(suffix)))
            named = QStringLiteral("%1, %2,").arg(QDir::toNativeSeparators(name), KeptBeside(path, name));
    // No error number is passed in: a file still held after the wait is reported as EWOULDBLOCK
    // (OpenBeside), so the system's words for it can be given here.
    return Error(Failure::HeldByAnother,
                 HeldText(named) + '\n' + QString::fromLocal8Bit(std::strerror(EWOULDBLOCK)));
}

// Turns an obstacle into a refusal. Most kinds only supply a phrase for InTheWayText; a journal
// named twice returns a message of its own. words, where not empty, is the caller's addition and
// goes on a line of its own at the end.
Error InTheWay(const QString &path, const Obstacle &obstacle, const QString &words)
{
    QString what;
    // Without a default, a compiler can warn when a kind is added to Obstacle but not here; such a
    // kind would leave the phrase empty.
    switch (obstacle.kind) {
    case Obstacle::Folder:
        what = QStringLiteral("a folder");
        break;
    case Obstacle::Link:
        what = QStringLiteral("a link, which the engine does not follow,");
        break;
    case Obstacle::Special:
        what = QStringLiteral("a pipe, a device or a socket");
        break;
    case Obstacle::SecondName:
        // The two are told apart because the harm differs: the engine would write its journal into
        // the survey itself, or change a file that has nothing to do with it.
        what = obstacle.ofTheFile
                   ? QStringLiteral("a second name of the survey itself (a hard link), which the engine "
                                    "would write its journal or log into")
                   : QStringLiteral("a second name of another file (a hard link), which the engine would "
                                    "write into or remove along with that file's content");
        break;
    case Obstacle::JournalNamedTwice:
        // The engine, taking the change back, would write into the file that the other name
        // shares, and that name's holder may write it meanwhile: it is never played so. Moved
        // away, it would leave the change half made in the file.
        return Error(Failure::JournalInTheWay,
                     QStringLiteral(
                         "The database engine keeps the journal of every change to %1 beside it, as %2, and "
                         "the journal of a change to %1 that was cut short stands there, with a second name "
                         "in another place (a hard link, as a copy of the folder made by linking leaves). "
                         "The survey needs that journal to take the change back, and the engine would "
                         "write into it, which the other name shares. Kestrova has left it as it is: do "
                         "not move or rename it, but remove its other name (in the copy made by linking), "
                         "then try again.")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(obstacle.path)) +
                         (words.isEmpty() ? QString() : '\n' + words));
    // The clerk is told that the file may hold changes a repair can recover, so that it is not
    // thrown away as rubbish.
    case Obstacle::NoLog:
        what = QStringLiteral(
            "a file that the database engine does not read as a log (a log gone bad, or another "
            "file put there; it may hold changes that a repair can recover)");
        break;
    case Obstacle::OtherFile:
        what = QStringLiteral("another file, which is not the journal that Kestrova writes through,");
        break;
    case Obstacle::NoJournal:
        what = QStringLiteral(
            "a file that the database engine does not read as a journal (a journal gone bad, or "
            "another file put there), which the engine would take for the journal of a change cut "
            "short and remove");
        break;
    case Obstacle::OtherFormat:
        what = QStringLiteral("a write-ahead log in a format (%1) that this version of the database engine "
                              "cannot read")
                   .arg(obstacle.format);
        break;
    }
    // Reached by every kind but JournalNamedTwice, which has returned by now.
    QString text = InTheWayText(path, obstacle.path, what);
    // Such a log may hold the file's latest changes, which only the program that wrote it reads.
    if (obstacle.kind == Obstacle::OtherFormat)
        text +=
            QStringLiteral(" It may hold the latest changes of %1: should it belong to that file, first open "
                           "the file once with the program that wrote the log, which writes the log "
                           "into it.")
                .arg(QDir::toNativeSeparators(path));
    if (!words.isEmpty())
        text += '\n' + words;
    return Error(Failure::JournalInTheWay, text);
}

} // namespace platform::dao
