#include "store/SurveyStore.h"

#include "platform/Runtime.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <utility>

using namespace platform::dao;

std::shared_ptr<Database> SurveyDatabase;
std::unique_ptr<Recordset> SurveyRecordset;
std::optional<TableDef> ScratchTableDef;
std::unique_ptr<Recordset> AnalysisRecordset;

std::function<QString()> PostcodeBoxText;
std::function<void()> EntryStored;
std::function<void()> EntryNotSaved;
std::function<void(const QString &why)> SurveyRefused;

namespace {

const QString SurveyLocale = QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0");
const std::vector<Field> SurveyFields{{QStringLiteral("Date"), dbDate}, {QStringLiteral("Code"), dbInteger}};

// Whether the file opened can be the survey: a Survey that another tool made and that cannot take
// or give back what the program stores is refused now rather than at every entry. Another
// program's file, with tables of its own and no Survey, is not a survey: the program's table is not
// added to it.
void AcceptSurvey(Database &database)
{
    if (database.HasTable(QStringLiteral("Survey"))) {
        database.RequireFields(QStringLiteral("Survey"), SurveyFields);
    } else {
        database.RequireNameFree(QStringLiteral("Survey"));
        if (!database.BelongsToUs())
            throw Error(Failure::NotADatabase,
                        Describe(Failure::NotADatabase, SurveyDatabasePath(),
                                 QStringLiteral("The file holds tables of another program and no survey.")));
    }
}

// How many times in a row a file that someone else wrote while it was read through is opened and
// read through again: a backup copied over it has been written by then, but a file that another
// program keeps writing cannot be judged at all.
constexpr int ReadThroughTries = 3;

// The reads through in a row, of whatever file was at the survey's path, that found the file damaged
// and written by someone else meanwhile, whichever of the program's steps read it: a start, the main
// window's watch, an entry, an analysis.
int UnjudgedReadsThrough = 0;

// The file read as damaged (or, where damaged is not set, read for an analysis) at each of those
// tries, and was written by someone else meanwhile.
[[noreturn]] void KeptBeingWritten(bool damaged)
{
    UnjudgedReadsThrough = 0;
    const QString file = QDir::toNativeSeparators(SurveyDatabasePath());
    throw Error(
        Failure::WrittenByOther,
        damaged
            ? QStringLiteral("%1 read as damaged each of the %2 times Kestrova read it through, and another "
                             "program wrote it each time meanwhile: Kestrova cannot tell whether the damage "
                             "is the file's, or only what it read while the file was being written. Kestrova "
                             "has written nothing to it. Close the program that keeps writing it, then try "
                             "again.")
                  .arg(file)
                  .arg(ReadThroughTries)
            : QStringLiteral(
                  "%1 was written by another program each of the %2 times Kestrova read it through "
                  "to count it: Kestrova cannot count it while that goes on, and has written "
                  "nothing to it. Close the program that keeps writing it, then try again.")
                  .arg(file)
                  .arg(ReadThroughTries));
}

// One more read through that found the file damaged and written meanwhile: the last of the tries
// tells it.
void ReadThroughUnjudged()
{
    if (++UnjudgedReadsThrough >= ReadThroughTries)
        KeptBeingWritten(true);
}

// Opens the file at the survey's path, as a start does, with every check of a start: held for
// this program alone, its Survey one that the program can store into (made when the file has
// none). Nothing is made when there is no file. A file that someone else wrote while the start
// read it through (a backup copied over it) is opened again, and read through in its turn.
void OpenExistingSurvey()
{
    for (;;) {
        try {
            SurveyDatabase = Database::Open(SurveyDatabasePath(), dbOpenExclusive, AcceptSurvey);
            break;
        } catch (const Error &error) {
            if (error.failure() != Failure::WrittenByOther)
                throw;
            ReadThroughUnjudged();
        }
    }
    OpenSurveyTable();
}

// The file at the survey's path opened anew, after the one the program held left its path (or
// could not be opened): a copy put back while the program runs, a backup for one, takes the
// entries from now on. With no file there, the clerk is told where it should be; a file that a
// start would refuse is refused by the same reason.
void ReopenSurveyDatabase()
{
    CloseSurveyStore();
    try {
        OpenExistingSurvey();
    } catch (const Error &error) {
        SurveyRecordset.reset();
        SurveyDatabase.reset();
        if (error.failure() == Failure::FileNotFound)
            throw Error(Failure::Moved, Describe(Failure::Moved, SurveyDatabasePath()));
        throw;
    }
}

// The file the program holds is still the one at the survey's path, as the program's own last
// write left it; or the file now there has been opened in its place. A file that someone else
// wrote meanwhile (a backup copied over it, the file cut short) is treated as one put back: all
// that the program holds of it is let go, and it is opened again with every check of a start,
// so that nothing held of the old content is ever written into it.
void RequireSurveyInPlace()
{
    if (SurveyDatabase) {
        try {
            SurveyDatabase->RequireAsLeft();
            return;
        } catch (const Error &error) {
            // A file is put in place of the one held only when there is one, and not while an
            // analysis counting the file held still reads it.
            if ((error.failure() != Failure::Moved && error.failure() != Failure::WrittenByOther) ||
                !QFileInfo::exists(SurveyDatabasePath()) || SurveyDatabase.use_count() > 1)
                throw;
        }
    }
    ReopenSurveyDatabase();
}

// The file held was written by someone else while the check read it (a backup copied over it):
// it is opened again with every check of a start. The writing that ended the check may not have
// ended itself: a copy still being made reads as empty or cut short when it is opened. That is
// told as the file written by another program, not as damage, and the file is opened again with
// the next entry or analysis.
void ReopenWrittenSurvey()
{
    try {
        RequireSurveyInPlace();
    } catch (const Error &error) {
        if (error.failure() != Failure::Damaged)
            throw;
        throw Error(Failure::WrittenByOther, Describe(Failure::WrittenByOther, SurveyDatabasePath()));
    }
}

// Takes the verdict of the check of the file held: true when it passed. A file that someone else
// wrote while the check read it is opened again in its place, unchecked yet (false).
bool TakeSurveyVerdict()
{
    try {
        SurveyDatabase->RequireIntact();
    } catch (const Error &error) {
        // A verdict, or a failure to reach one, ends the reads through in a row.
        if (error.failure() != Failure::WrittenByOther) {
            UnjudgedReadsThrough = 0;
            throw;
        }
        ReadThroughUnjudged();
        ReopenWrittenSurvey();
        return false;
    }
    UnjudgedReadsThrough = 0;
    return true;
}

// Before anything is written: the file the program holds is still the one in its folder, and
// it passed the check of this run. A file that someone else wrote while the check read it is
// opened again, and checked in its turn.
void RequireSoundSurvey()
{
    RequireSurveyInPlace();
    while (!TakeSurveyVerdict()) {
    }
}

// How often the window's events run while the analysis waits for a check of the file.
constexpr int CheckPassMilliseconds = 10;

// Calls whileChecking about every 10 ms until the check of the file held, or of a file opened in
// its place meanwhile, has ended; at once first when atOnce is set, even when no check is left
// to wait for. When whileChecking throws, the check is cut short and the throw goes on.
void WhileTheCheckRuns(const std::function<void()> &whileChecking, bool atOnce)
{
    const auto ended = [](int milliseconds) {
        return !SurveyDatabase || SurveyDatabase->AwaitIntegrityCheck(milliseconds);
    };
    try {
        if (atOnce && whileChecking)
            whileChecking();
        while (!ended(CheckPassMilliseconds))
            if (whileChecking)
                whileChecking();
    } catch (...) {
        if (SurveyDatabase)
            SurveyDatabase->StopIntegrityCheck();
        throw;
    }
}

// The postcode last told as stored but not confirmed by the disk, until an entry is stored after
// it, whose write puts what that one still needed on the disk first: the close names it where it
// cannot.
QString UnconfirmedPostcode;

// What the disk did, and what mends it, for a box that tells an entry stored though the disk failed
// a step of its write (as the entry was stored, or as Kestrova closed the file). A disk the system
// made read-only (after errors on it, or a card's lock) is told as such, with what mends that; a
// full disk as full, with room to be made, as it is told before the entry is in the file; any other
// failure as the disk's, to be checked.
std::pair<QString, QString> DiskAndCheck(const DiskFailedAfterStore &failed, const QString &as,
                                         bool nextEntry)
{
    const QString file = QDir::toNativeSeparators(SurveyDatabasePath());
    const bool readOnly = failed.error == EROFS;
    const bool full = failed.error == ENOSPC || failed.error == EDQUOT;
    const QString disk =
        readOnly ? QStringLiteral("The disk that holds %1 is read-only, so Kestrova cannot write to it any "
                                  "more (%2).")
                       .arg(file, failed.words)
        : full ? QStringLiteral("The disk that holds %1 is full (%2).").arg(file, failed.words)
               : QStringLiteral("The disk that holds %1 failed as Kestrova %2 (%3).")
                     .arg(file, as, failed.words);
    const QString check =
        readOnly ? QStringLiteral("Unlock the card, or have the disk checked and made writable again%1.")
                       .arg(nextEntry ? QStringLiteral(", before the next entry") : QString())
        : full ? QStringLiteral("Make room on the disk%1.")
                     .arg(nextEntry ? QStringLiteral(" before the next entry") : QString())
               : QStringLiteral(
                     "Have the disk checked; should it fail again, copy the survey to another disk while it "
                     "can still be read, together with the files of its name that stand beside it (ending "
                     "in -journal, -wal or -shm), where there are any.");
    return {disk, check};
}

// Tells the clerk that the entry is stored, though the disk failed a step of its write once it was
// in the file: the clerk is not to type it again, and has the disk checked. Where no sync of the
// entry went through since, a power cut may still take it, which is said plainly.
void TellStoredDespite(const QString &postcode, const DiskFailedAfterStore &failed)
{
    const auto [disk, check] = DiskAndCheck(failed, QStringLiteral("stored the entry"), true);
    const QString text =
        failed.lasting
            ? QStringLiteral("The postcode %1 was stored.\n\n%2 The entry is in the survey and on the disk: "
                             "do not enter it again. %3")
                  .arg(postcode, disk, check)
            : QStringLiteral(
                  "The postcode %1 was stored, but the disk has not confirmed that it keeps it.\n\n%2 "
                  "The entry is in the survey: do not enter it again. But the disk would not "
                  "confirm that it has written it for good, so a power cut before it does may "
                  "lose it. Close Kestrova before the computer is turned off. %3 After a power "
                  "cut, enter the postcode again only where a report of today lacks it.")
                  .arg(postcode, disk, check);
    platform::MsgBox(text, platform::vbExclamation, QStringLiteral("Entry Stored"),
                     platform::Answer::OnceTheKeyboardIsStill);
}

// The file has been let go, and its close could not put on the disk what the entry told as not
// confirmed still needed (its journal's cleared header, written again and synced): the clerk is
// told that a power cut may still lose it.
void TellUnconfirmedAtClose(const DiskFailedAfterStore &failed)
{
    if (UnconfirmedPostcode.isEmpty())
        return;
    const auto [disk, check] = DiskAndCheck(failed, QStringLiteral("closed it"), false);
    platform::MsgBox(
        QStringLiteral("The postcode %1 was stored, but the disk has still not confirmed that it "
                       "keeps it, and Kestrova has let the survey go.\n\n%2 The entry is in the "
                       "survey: do not enter it again. But a power cut before the disk has "
                       "written it for good may lose it. %3 After a power cut, enter the "
                       "postcode again only where a report of today lacks it.")
            .arg(UnconfirmedPostcode, disk, check),
        platform::vbExclamation, QStringLiteral("Entry Stored"));
}

bool IsFourDigits(const QString &text)
{
    if (text.size() != 4)
        return false;
    for (const QChar c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

QString SurveyDatabasePath()
{
    return QDir(platform::App_Path()).filePath(QStringLiteral("PostCodes.mdb"));
}

void OpenSurveyDatabase()
{
    // A start counts its own reads through.
    UnjudgedReadsThrough = 0;
    try {
        try {
            OpenExistingSurvey();
        } catch (const Error &error) {
            // Only a file that is not there is made anew: one that exists but cannot be used
            // may hold a shop's whole survey, so it is never created over.
            if (error.failure() != Failure::FileNotFound)
                throw;
            CreateSurveyDatabase();
            OpenExistingSurvey();
        }
    } catch (const Error &error) {
        SurveyRecordset.reset();
        SurveyDatabase.reset();
        throw StoreError(error);
    }
    // The file is the program's now: what an earlier start left of a new file it was making when
    // it was ended goes.
    SurveyDatabase->RemoveUnfinishedNewFiles();
}

void CreateSurveyDatabase()
{
    try {
        SurveyDatabase = Database::Create(SurveyDatabasePath(), SurveyLocale);
    } catch (const Error &error) {
        // Another copy of the program made the file in the meantime: it is opened next like
        // any file that is there. Every other failure is the reason no survey can be kept.
        if (error.failure() != Failure::AlreadyExists)
            throw;
    }
}

void CreateSurveyTable()
{
    if (SurveyRecordset)
        SurveyRecordset->Close();
    if (!SurveyDatabase)
        throw Error(Failure::NotOpen, QStringLiteral("The survey database is not open."));
    CreateTableByScratchDef(QStringLiteral("Survey"), {SurveyFields[0], SurveyFields[1]});
}

void CreateTableByScratchDef(const QString &table, std::initializer_list<Field> fields)
{
    ScratchTableDef = SurveyDatabase->CreateTableDef(table);
    for (const Field &field : fields)
        ScratchTableDef->AppendField(ScratchTableDef->CreateField(field.Name, field.Type));
    try {
        SurveyDatabase->AppendTableDef(*ScratchTableDef);
    } catch (...) {
        ScratchTableDef.reset();
        throw;
    }
    ScratchTableDef.reset();
}

void OpenSurveyTable()
{
    if (!SurveyDatabase)
        throw Error(Failure::NotOpen, QStringLiteral("The survey database is not open."));
    // Any other failure (a damaged file, for one) is passed on as it is.
    if (!SurveyDatabase->HasTable(QStringLiteral("Survey"))) {
        // The table is the first thing written to such a file, so the file is read through
        // first, rather than by the check in the background, which would find the damage only
        // once the table was in it: a damaged file is refused as it is. A file without Survey is
        // a page or so when new, and one whose check has ended is not read again.
        SurveyDatabase->RequireIntact();
        CreateSurveyTable();
    }
    SurveyRecordset = SurveyDatabase->OpenRecordset(QStringLiteral("Survey"), dbOpenDynaset);
    PopulateRecordset(*SurveyRecordset);
}

void CheckSurveyDatabase(const std::function<void()> &whileChecking)
{
    // The reads through of files found sound and written by someone else meanwhile.
    int written = 0;
    for (;;) {
        // The connection is a check's alone while it runs: one under way ends first.
        WhileTheCheckRuns(whileChecking, false);
        RequireSurveyInPlace();
        const std::weak_ptr<Database> checked = SurveyDatabase;
        SurveyDatabase->StartIntegrityRecheck();
        WhileTheCheckRuns(whileChecking, true);
        // A store meanwhile may have opened another file in place of the one read. (What the
        // check read is held only while it is compared: a file held elsewhere too is not opened
        // again.)
        const auto replaced = [&checked] { return checked.lock() != SurveyDatabase; };
        if (replaced() || !TakeSurveyVerdict())
            continue;
        // A file found sound is counted as the program holds it: one written meanwhile by
        // someone else is opened again and read through in its turn, a few times at most.
        RequireSurveyInPlace();
        if (!replaced())
            return;
        if (++written == ReadThroughTries)
            KeptBeingWritten(false);
    }
}

void StartSurveyCheck()
{
    if (SurveyDatabase)
        SurveyDatabase->StartIntegrityCheck();
}

bool SurveyCheckEnded()
{
    return !SurveyDatabase || SurveyDatabase->IntegrityCheckEnded();
}

bool RequireIntactSurvey()
{
    try {
        if (!SurveyDatabase || TakeSurveyVerdict())
            return true;
        StartSurveyCheck();
        return false;
    } catch (const Error &error) {
        throw StoreError(error);
    }
}

// "The record count is not 0" is asked of the recordset without counting its rows, so that
// the first and last rows of a survey of any size are reached at once.
void PopulateRecordset(Recordset &recordset)
{
    if (!recordset.IsEmpty() && !recordset.EOF_())
        recordset.MoveLast();
    if (!recordset.IsEmpty() && !recordset.BOF())
        recordset.MoveFirst();
}

void MoveToEndOfRecordset(Recordset &recordset)
{
    if (!recordset.IsEmpty() && !recordset.BOF())
        recordset.MoveFirst();
    if (!recordset.IsEmpty() && !recordset.EOF_())
        recordset.MoveLast();
    if (SurveyRecordset && !SurveyRecordset->IsEmpty() && !SurveyRecordset->EOF_())
        SurveyRecordset->MoveNext();
}

void AddSurveyEntry()
{
    if (StoreSurveyEntry(PostcodeBoxText ? PostcodeBoxText() : QString())) {
        if (EntryStored)
            EntryStored();
    } else if (EntryNotSaved) {
        EntryNotSaved();
    }
}

bool StoreSurveyEntry(const QString &postcode)
{
    const QString title = QStringLiteral("Entry Not Saved");
    if (!IsFourDigits(postcode)) {
        platform::MsgBox(
            QStringLiteral("The postcode \"%1\" was not saved: a postcode is four digits.").arg(postcode),
            platform::vbExclamation, title, platform::Answer::OnceTheKeyboardIsStill);
        return false;
    }
    // Set once the row is on disk: whatever fails after that leaves the entry stored, and it is
    // reported as stored, so that the form is cleared and the entry is not made twice.
    bool stored = false;
    // What the disk failed once the row was in the file, told once the entry is done with.
    std::optional<DiskFailedAfterStore> failedAfter;
    try {
        RequireSoundSurvey();
        OpenSurveyTable();
        SurveyRecordset->AddNew();
        SurveyRecordset->SetValue(QStringLiteral("Date"), platform::Now());
        // The postcode as a number ("0800" becomes 800); the field's declared type decides how
        // the file keeps it (see the field rule of the data layer).
        SurveyRecordset->SetValue(QStringLiteral("Code"), postcode.toInt());
        SurveyRecordset->Update();
        stored = true;
        failedAfter = SurveyRecordset->DiskFailedAfterUpdate();
        MoveToEndOfRecordset(*SurveyRecordset);
    } catch (...) {
        // After the row is stored, only the bookkeeping failed: the recordset is opened and
        // placed anew with the next entry.
        if (!stored) {
            const QString why = platform::FailureText();
            bool damaged = false;
            try {
                throw;
            } catch (const Error &error) {
                damaged = error.failure() == Failure::Damaged;
            } catch (...) {
            }
            try {
                if (SurveyRecordset && SurveyRecordset->IsOpen())
                    SurveyRecordset->CancelUpdate();
            } catch (...) {
            }
            const QString text = QStringLiteral("The postcode %1 was not saved.\n\n%2").arg(postcode, why);
            // A damaged file is refused as a whole, as at start: nothing more is written to it.
            if (damaged && SurveyRefused)
                SurveyRefused(text);
            else
                platform::MsgBox(text, platform::vbExclamation, title,
                                 platform::Answer::OnceTheKeyboardIsStill);
            return false;
        }
    }
    UnconfirmedPostcode = failedAfter && !failedAfter->lasting ? postcode : QString();
    if (failedAfter)
        TellStoredDespite(postcode, *failedAfter);
    return true;
}

bool HasSurveyEntries()
{
    // A file that could not be opened again after the held one left its path is tried once
    // more. A file that someone else wrote, or a copy put in place of the held one, is opened
    // again first: what the program holds of the old one says nothing of it. With no file at the
    // path, the file held is asked, as the clerk is told where the file should be at the next
    // entry or analysis.
    try {
        RequireSurveyInPlace();
    } catch (const Error &error) {
        if (error.failure() != Failure::Moved || !SurveyDatabase)
            throw;
    }
    OpenSurveyTable();
    const bool any = !SurveyRecordset->IsEmpty();
    SurveyRecordset->Close();
    return any;
}

QString PadLeft(const QString &pad, const QString &text, int width)
{
    QString padded = text;
    if (pad.isEmpty())
        return padded;
    while (padded.size() < width)
        padded.prepend(pad);
    return padded;
}

void CloseSurveyStore()
{
    // A check still reading the file is cut short first: closing a recordset waits for it.
    if (SurveyDatabase)
        SurveyDatabase->StopIntegrityCheck();
    AnalysisRecordset.reset();
    SurveyRecordset.reset();
    ScratchTableDef.reset();
    SurveyDatabase.reset();
    if (const std::optional<DiskFailedAfterStore> failed = TakeLeftOwedAtClose())
        TellUnconfirmedAtClose(*failed);
    // Once the file is let go, the entry told as not confirmed is on the disk, or was told again.
    UnconfirmedPostcode.clear();
}
