#pragma once

// The write marks and the journal (Journal.cpp): which write gives a file of the program's which
// mark, what every journal of the program's carries, and whose a journal that a write cut short
// left beside a file (the program ended, the power went) is.
//
// The engine plays such a journal into whatever file has the name it is kept under, the first
// time the file is read, whatever that file holds: after a backup was put in place of the file,
// that would write the old file's pages into the backup. And the engine trusts what it holds of a
// file it has open between its writes: a copy put over the file while the program writes would be
// written into from the old file's pages. The rules below keep both from happening. They are the
// data layer's rules for marks and journals, and for what stands beside a file at a start, stated
// here once (those of a write-ahead log follow on from them, in Log.h); the code that keeps each
// names its number, and a change to any of them is checked against them all.
//
// The rules hold for every file the program opens (Database::Open), through the watching file
// system (FileSystem.h), which gives every database file its watch (FileWatch.h). (Where that file
// system could not be set up, files would be opened without it, and none of these rules would
// hold; the engine's own file system for this system always lets it be set up.)
//
// The marks
//
//  1. A file's write mark is its header's user version (UserVersionAt, Format.h). In a file with
//     the program's application id, every transaction the program writes in (its own, in
//     WriteTables and Cursor::Update, or the caller's, from Database::BeginTrans) gives the file a
//     new mark, a random number that is neither 0 nor the mark the watch holds
//     (Connection::MarkWrite, right after the transaction begins, before it reads or writes
//     anything). The mark is planned in the file's watch (FileWatch::PlanMark) before the write
//     journals its first page, so that its journal carries it. A file without the program's id is
//     given no mark: MarkWrite does nothing, and the watch's planned mark stays 0.
//  2. No write that changes pages begins while a file of the program's carries no mark (0: a new
//     survey, or one another tool or an older version made). Inside a transaction, its first write
//     first commits a write of the mark alone, then begins the transaction anew
//     (Connection::MarkWrite); outside one (rule 3), the mark's write is a write of its own
//     already. That write changes the header alone, within the file's first sector, which a power
//     cut never tears: whatever it leaves, the file holds its mark or is as its journal holds it.
//     So after any power cut, and any taking back cut short by any tool, the header of the file of
//     a write that changes pages holds that write's own mark or the mark of the write before.
//  3. The switch from a write-ahead log, as a file is opened to be held alone (dbOpenExclusive), is
//     a write like any other, made once every check of the start has passed, to the file armed
//     (Connection::RecordPlace): a file with the program's id takes a mark of its own first,
//     written into the log; the switch writes the log into the file, and its journal carries both.
//     The log's own rules, the switch's and what a start refused before or during it leaves among
//     them, are rules 19 to 24 (Log.h), and what stands beside the file, rules 16 to 18 (below) and
//     25 to 27 (Log.h).
//  4. Every journal of a write to a file open through the watching file system carries the mark of
//     its write, in the room its first header leaves zero (PutJournalMark, as the engine writes
//     that header for the file whose write holds the reserved lock; laid out by JournalMark in
//     Journal.cpp): the words "Kestrova journal", the mark the write gives the file (rule 1; 0 for
//     a file given none), the file's header as the engine held it when the write began, and the
//     file's device and file number.
//  5. The taking back of a write (the engine playing its journal, at once after the write failed,
//     or at the next start) puts the file's first page back last. The engine reads each page's
//     image from the journal and writes it into the file next; the watch learns each image read
//     (FileWatch::JournalImageRead) and holds back a write of the first page that puts back the
//     image just read, where its user version differs from the mark held, that is not 0, and is
//     not the mark planned for the write under way (FileWatch::TakesTheMarkBack), until the engine
//     syncs the file, or would were syncs turned off (SQLITE_FCNTL_SYNC); it writes that page once
//     every other page put back is on the disk, after the look of rule 10
//     (FileWatch::EngineSyncing). Until then the file keeps the mark of the write being taken back,
//     so a taking back cut short still leaves the proof of rule 6b. No page of any other write is
//     held: a write-ahead log's written into the file, whose first page may hold any user version
//     and which the engine syncs without SQLITE_FCNTL_SYNC, goes to the disk as it comes.
//
// Whose a journal is
//
//  6. A journal left beside the file is played only into a file proven the one it was written for,
//     judged before the engine first reads a page of the file (JudgeJournal, at the start) and
//     before it is removed (RemoveAbandonedJournal, at the close, rule 8), both by Judge in
//     Journal.cpp, by what no other file holds:
//     a. every page image the engine would put back is as the file holds it, and the file as long
//        as the journal says it was: the write had not reached the file, and playing the journal
//        changes nothing;
//     b. the file's header holds the write's own mark, not 0: the write had reached the first
//        page's header;
//     c. the file's header is as the journal's image of the first page holds it, and that image
//        holds a mark, not 0 (the mark of the write before): the write had not reached the header,
//        though it may have reached other pages (the system puts a write's pages on the disk in
//        any order until they are synced) or the rest of the first page (a page may be torn).
//     For b, c and rule 7's weaker rule, the file must also begin as a database and be at least
//     as long as the journal says it was before the write: no write of the engine's, nor its
//     taking back, leaves it shorter. A journal whose page or sector size the engine would not
//     take is never proven. A journal whose file's reserved lock a connection holds (another copy
//     of the program writing it), or whose lock cannot be asked about, is no leftover the engine
//     would play, and is not judged.
//  7. What never proves a journal the file's own: a file number (a copy put over the file in place
//     keeps it), a user version that files share (0, in every file that no write of the program's
//     marked), a header alone (two surveys made by the same statements have the same header). A
//     journal without the mark of rule 4 (another program's) is never played. The journal of a
//     write that gave the file no mark (rule 1: a file without the program's id) is proven by rule
//     6a, or by the same device and file number with a header that differs from the one the journal
//     carries only where, and as, such a write changes one (AsAWriteMayHaveChangedIt): that last,
//     weaker rule cannot tell a copy put over the file in place.
//  8. Where proof fails, the start is refused, naming the journal (or, where the disk fails to give
//     what is judged, as the disk's failure), and file and journal are left byte for byte as they
//     were. The journal of a write refused part way because someone else wrote the file meanwhile
//     (rule 10) is removed when the file is closed, only where the file at the path is proven not
//     to be its own (RemoveAbandonedJournal): for its own file, it is what takes back the part of
//     the write that reached it, at the next start.
//
// What a write may have left
//
//  9. A write or cut of the engine's that fails part way (a disk that fills up in the middle of a
//     page, a file cut part way) is the engine's own doing, however much of it reached the disk:
//     the watch learns again the header and size the disk holds, at the failure and, where the disk
//     cannot give them then, at each later write or cut of the engine's, which is refused as the
//     disk's failure while the disk still cannot give them (FileWatch::Relearn); but later only
//     while the program's write goes on, from FileWatch::WriteBegun (as an OwnWrite begins, or the
//     caller's transaction, Database::BeginTrans) up to FileWatch::WriteEnded, which
//     Connection::SettleOwnWrite calls once no transaction is open: what the disk holds later may
//     be anyone's, a copy put over the file meanwhile included. A failed write still unlearnt when
//     the program's write ends, or at its failure where no write of the program's goes on (the
//     engine taking a write back as it reads the file), leaves the watch without track of the file:
//     no look finds the file as held from then on, so the file is opened anew with every check of
//     a start (its journal judged by rule 6), and the engine's writes meanwhile are refused as the
//     disk's failure. Every write and cut handed to the system counts as one that may have moved
//     the file's times on (FileWatch::Writes), a failed one included.
//     What a refusal tells of the file (that Kestrova left it as it is, that a start wrote to it as
//     it took back a change cut short, or neither) is read from one record, the watch's, of what
//     reached the file in the work under way (FileWatch::WhatReached): the start, from the engine's
//     opening of the file to the program's first write, its check of the whole file included; each
//     write of the program's after it. Every message reads it (Describe, FromEngine); no caller
//     says what was written. The record counts every write and cut of the engine's that the
//     system took, and, outside the program's own writes (the engine taking a change back as it
//     reads the file, the switch from a write-ahead log), only those that changed the file's bytes
//     or size, read before each such write: a write or cut that the system refused counts where it
//     left them otherwise (a disk that filled up part way through a write), and not where it left
//     them as they were (a cut that a full copy-on-write file system refused, a write refused at
//     its first byte); where the disk will not give them after the failure, nothing is told either
//     way. Within the program's own writes, a write or cut that failed counts as reaching the file,
//     part of it may be on the disk: none of their messages tells that it wrote.
// 10. Before every write and cut of the engine's to a file the program holds (the watch armed by
//     Connection::RecordPlace), and before the held first page of rule 5 is written, the watch
//     looks at the file on the disk, beneath the engine's cache: its header (which holds the page
//     count, the free pages, the change counter and the write mark) and its size must be what the
//     engine's own reads and writes left (FileWatch::MayWrite, DiskAsHeld). A file found otherwise
//     was written by someone else: that write, and every write after it, is refused
//     (FileWatch::MetOtherWrite). A look that the disk fails to read refuses that write alone, as
//     the disk's failure. (A watch armed without the file's size, which the disk would not give,
//     has nothing to compare: every write is refused, told as someone else's.) Between the
//     program's writes, the look at the file's place (Connection::LookAtFile) finds first whether
//     the path still leads to the open file (its device and file number), then compares the header
//     and size so too, and the file's times with those of the program's last write; the settling of
//     each of the program's writes (Connection::SettleOwnWrite) takes the same look before it gives
//     the file the time of the moment and takes its stamp anew. A file that the engine wrote
//     outside a write of the program's that settled is found written by another, and opened anew.
//
// The journal at its name, and what the engine may do at the names beside the file
//
// 11. The engine, holding a file alone, opens the file's journal as a write first needs it and
//     keeps it open for the whole run, writing the journal of every later write through it, and
//     never looks at its name again: a journal removed meanwhile (by another program, or by hand)
//     would take the run's later journals where no start finds them, and a write cut short would
//     then leave the file damaged. So the journal the engine writes through is the one at the
//     journal's name before anything is written: the program looks before each of its writes that
//     begins a transaction (Connection::RequireJournalAtItsName, from WriteTables,
//     Database::BeginTrans and Cursor::Update), and the watch before every write, cut and sync of
//     the engine's to the file armed (FileWatch::MayWrite, EngineSync), both by
//     KeepJournalAtItsName (BesideNames.cpp). Where nothing stands at the name, the journal is made
//     again there, only where nothing stood (the system's O_EXCL, no link followed): a copy of the
//     one the engine writes through, synced with its folder before the write goes on, which the
//     engine writes through from then on (the file system's own file object beneath the engine's
//     is swapped for it). Where something else stands there (a folder, a link, a pipe, a device or
//     a socket, another file; or, while the engine has no journal open, a file with a second name,
//     which it would write its journal into), or the journal cannot be made there (a full disk, a
//     folder the program may not write), the program's write is refused before it begins, named
//     (Failure::JournalInTheWay, or the system's failure), and what stands there is left as it is.
// 12. Where the watch finds the journal not at its name and it cannot be made there, a write of
//     the engine's into the file that has not reached the file yet (no write or cut of the file
//     since the engine wrote the header of the write's journal, FileWatch::JournalBegun) is
//     refused, and the program tells what stands there (Connection::Fail); so is every later write
//     of the same write but a taking back's, which puts into the file the page image it has just
//     read from the journal and so changes nothing in a file that the write has not reached. A
//     write that has reached the file goes on to its end, its sync too: refused, it would leave
//     the file half written for certain, with its journal where no start finds it. A journal
//     removed between the watch's look and the write it guards is found at the next write, cut or
//     sync of the file.
//     The engine, holding the file alone, ends each write (taken back or not) by writing zeros
//     over its journal's header, after which the journal holds nothing to take back and goes as
//     the file is let go (rule 14). A cleared header that the disk has not kept (a sync of the
//     journal failed after it) is written again and synced before the journal's next sync, its
//     next write and its close, until a sync after such a write goes through (OwedHeader,
//     JournalWrites.h). It clears the header only where the journal it writes through
//     still begins as it wrote it (the header's fields, with the engine's random nonce, and the
//     mark of rule 4: WrittenJournalHead, looked at in FileSystem.cpp): a backup put back with its
//     journal, copied over the two in place after the write's last change of the file (the same
//     two files, whose file numbers cp keeps), keeps its journal, which the engine takes as
//     cleared. The look after the write then finds the file replaced (rule 10), and the journal
//     stays for the start that opens the file at the path to judge (rules 6 and 14). The file is
//     not looked at: a copy of it put back alone leaves the engine's own journal there, cleared,
//     which the start that opens the copy would otherwise refuse as another file's. A disk that
//     fails the read says nothing of who wrote the journal: the header is cleared, as without the
//     look. What this cannot hold: a copy put over the journal in the instant between that look
//     and the write of the zeros has its header cleared all the same (no system call writes only
//     into a given content), and a journal that the engine did not write through this file system
//     (one a start found and the engine played) is cleared unlooked, the start having judged it
//     just before.
// 13. The engine opens a file at the journal's or the log's name only where it makes it there,
//     where nothing stood (the system's O_EXCL, no link followed), or where what stands there is a
//     regular file of that one name that it may take up: the one the start judged there
//     (JudgedBeside, from the walk of rule 16, which gives the device and file number of the file
//     it read), or one the engine made there itself since (OpenAtName, BesideNames.h): only a file
//     judged or made so counts, never one merely found there.
//     A file judged there at the start counts, run as the administrator, only where it is the
//     survey's owner's or the administrator's own, whatever it holds: the engine would play another
//     account's journal into the file, read its log with it, write into either and give it to the
//     survey's owner. And one that holds nothing the engine would play or read counts only where it
//     has the owner and the permissions that every journal and log the engine makes has (the
//     survey's permissions; the survey's owner, and, run by another account than the administrator,
//     that account's own), or where it is the engine's own journal of the file, its header cleared,
//     whose mark (rule 4) names the file's device and file number, where the account may give it
//     the file's permissions (the administrator, or the account that owns it): the file's may have
//     changed since. Such a journal is given the file's permissions once every check of the start
//     has passed, before anything is written (GiveTheFilesMode, Start.cpp), as the engine gives
//     every journal it makes. Any other is refused at the start, before the engine opens anything,
//     named with its owner, with its permissions where they differ, and what the engine would do
//     with it (Beside::FirstNotMade).
//     A file counts as one the engine may take up only while the program keeps a reference to it
//     (FileReference, SystemFiles.h: the walk's to the file it read, the engine's opening's to the
//     file it made), and so is known by its device and file number for certain: once a file is
//     gone, the system may give its number to the next file made in the folder (ext4 does), which
//     is anyone's. A file the engine makes at the name, where nothing stood, ends the count of
//     those before it there, gone from the name (the journal made again by rule 11, say). Anything
//     else there (another program's file, a second name of any file, a log renamed over the one
//     judged) is not opened: what stands there is looked at through a reference that opens
//     nothing of it, and only a file the engine may take up is then opened, through that very
//     reference, never by its name again (OpenAndKnow, SystemFiles.cpp), so that whatever is put
//     at the name meanwhile is never opened; the file opened is kept only where it is still one
//     the engine may take up, a second name given to it meanwhile included, and the name still
//     leads to it. (On a system without /proc, which such an opening goes through, nothing that
//     stands at the name is opened.) This is as the system's file layer, once it has opened a
//     file, gives an empty one the database file's permissions and, run by the administrator, a
//     journal or a log the database file's owner. The write that needed the journal is refused
//     and told with what stands there (rule 11), the start that needed the log is refused, having
//     read nothing of it, and what stands there is left as it is, its permissions and owner too.
//     The look before the run's first write (KeepJournalAtItsName, while the engine has no journal
//     open) holds the name to the same rule.
//     A file of the engine's own there that has come to have a second name since (a copy of the
//     folder made by linking while the program runs) is not opened either: the engine would write
//     into the file that the other name shares, which may be another copy's journal. Where it holds
//     nothing to take back, that look, or the engine's opening where the second name comes as it
//     opens the file, removes its name instead (rule 14), and the engine makes its journal anew
//     there. (A journal the engine has open already it goes on writing through, second name or
//     not, by rule 11: the other name shares the engine's own journal.)
// 14. The engine's removal of a file at any of the three names (its journal as it closes the file,
//     its log at the switch) removes only its own there: a regular file of that one name that it
//     may take up (rule 13), looked at just before it is removed (RemoveAtName), and for a log, the
//     one it opened and wrote through (rule 26). A file of its own there that has come to have a
//     second name since goes too, where it holds nothing to take back (empty, or its header cleared
//     as its write ended; MayRemoveAtName): only the name beside the file goes, and the other name
//     keeps the file whole; one that holds something may be what the other name's survey needs,
//     and is left. So does such a journal that a start finds beside the file, where it is one the
//     engine took up there in this run (Database::Open, before the walk of rule 16 judges it): a
//     copy of the folder made by linking while the program runs, which changes the file's time so
//     that it is opened anew, leaves no journal with two names in the start's way. A second name of
//     any other file is never the engine's own. The program's own removals (the log's index at the
//     switch, the journal of a write refused part way, what a refused start made) remove a file
//     only where it is still the one meant, looked at just before it is removed (RemoveIfStill). No
//     call of the system removes a name only where it is still a given file: what is put at the
//     name between the look and the removal is removed in its place. Where the file at the path is
//     no longer the one the program holds, as its own last write left it (a backup put back
//     with its journal, copied over the two in place or moved in, or the folder swapped), the
//     journal at the journal's name may have come with it: the engine's removal as the program lets
//     the file go removes it only where it holds nothing to take back (RemoveOnlyCleared), and
//     leaves it otherwise for the start that opens the file at the path to judge (rule 6). Anything
//     else at a name is left as it is. (Something put at the journal's name once a write has
//     reached the file still lets that write end: rule 12.)
// 15. A file at the journal's name is one the clerk's account may remove (in a folder with the
//     sticky bit, only the file's owner, the folder's owner or the administrator may), as a log is
//     by rule 26: the engine removes the journal once it has played it, and, holding the file alone,
//     writes the journal of every change into one that stands there and removes it as it lets the
//     file go. A removal that fails, the engine tells at a start, as a refusal of it, having played
//     the journal; at the close, not at all, leaving the file there for the next run to write into.
//     So a journal that the engine would play, and that may not be removed, refuses the start before
//     the engine first reads the file (JudgeWhatStandsBeside), and any other file there that may not
//     be removed, once the file is held and before anything is written (RequireJournalRemovable);
//     both named with their owner and what to do, every file left as it was.
//
// What stands beside the file at a start, and the start's steps
//
// 16. What stands at the names of the journal, the log and the log's index beside the file is
//     looked at by one walk (Beside::Look), which follows no link and judges each once: what it is,
//     whose it is, whether the engine would read it (a journal's first byte, a log's header), and
//     whether the clerk's account may write it and remove it. Every reader asks the walk. The start
//     (Database::Open) is a sequence of steps, each in one place: what stands at the path and
//     beside it (before the engine opens anything, rule 23 of Log.h and rule 17); what stands
//     beside it judged before the engine first reads the file (JudgeWhatStandsBeside: the journal,
//     rules 6 to 8, 15 and 18; the log, rules 20 and 26 of Log.h, and rule 18), and what the engine
//     may take up beside it from then on (JudgedBeside, rule 13); the file held (rule 19 of Log.h),
//     and a file at the journal's name that the clerk may not remove refused (rule 15); the file
//     read, and judged as the engine reads it (JudgeFile: rules 25 and 20 of Log.h); the caller's
//     checks; the file armed (rule 10); the switch (rule 21 of Log.h).
// 17. A journal, a log or an index that is not a regular file with that one name refuses the start
//     before the engine opens anything: a second name (a hard link) of the file itself, which the
//     engine would write its journal or its log into, or of any other file, which would take the
//     run's journal, or be removed with the log. It is named, as a pipe or a link is. A journal with
//     a second name that the engine would play refuses the start too, but only once it is judged
//     whose it is (rule 6), before the engine first reads the file (JudgeWhatStandsBeside): it is
//     never played, as the engine would write into the file that the other name shares as it takes
//     the change back (and whoever holds that name may write it meanwhile). Where it is the file's
//     own (a copy of the folder made by linking during a write that was then cut short), the clerk
//     is told to remove the other name, not this one, which the file needs to take the change back
//     (Obstacle::JournalNamedTwice); where not, it is named as any second name is. (A journal of
//     the engine's own from this run that holds nothing goes from its name instead: rule 14.)
// 18. A regular file at the journal's name whose first byte is not 0, but which does not begin as a
//     journal, refuses the start and is named, where no other copy of the program holds the file
//     to write it: the engine would take it for the journal of a change cut short, find nothing in
//     it to play, and remove it. One whose first byte is 0 (its header cleared as its write ended)
//     is the engine's, which leaves it. A log whose header is whole but in a format of the log's
//     that the engine does not read refuses the start as such, named, before the engine's first
//     read, which would fail on it; so does a file at the log's name that is not empty but that the
//     engine does not read as a log (rule 20 of Log.h).

#include "platform/Sqlite.h"
#include "platform/dao/Format.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace platform::dao {

class FileWatch;
struct BesideFile;

// Whether a write at the start of a journal is of its header, with room for the mark (rule 4).
bool IsJournalHeader(int amount);
// The most bytes a write that clears a journal's header writes: the header's fields.
inline constexpr int ClearedHeaderMost = JournalFieldsSize;
// Whether a write to a journal clears its header: the engine's, as a write ends, holding the file
// alone (rule 12). Such a write is never longer than ClearedHeaderMost.
bool ClearsJournalHeader(const void *buffer, int amount, qint64 offset);

// The head of a journal (its header's fields, the engine's random nonce among them, and the mark
// of rule 4) as the engine last wrote it through the watching file system: what only the journal
// of that write holds, found there before its header is cleared (rule 12).
class WrittenJournalHead
{
public:
    // A write of the engine's to the journal went to the disk: the head, where the write was of
    // the header, or the part of it that the write overwrote.
    void Wrote(const void *buffer, int amount, qint64 offset);
    // A write of the engine's to the journal failed, part of it written perhaps: where it was of
    // the head, what the head holds is not known.
    void Failed(qint64 offset);
    // Whether the engine wrote the journal's header through the watching file system.
    bool Known() const { return !head_.empty(); }
    // Whether the journal open as file still begins as it was written, as the disk gives it: false
    // where it begins otherwise or is shorter (a copy put over it in place), true where the disk
    // fails the read, which tells nothing of who wrote it.
    bool StillIn(sqlite3_file *file) const;

private:
    std::vector<unsigned char> head_;
};
// Puts the mark of the database's write into the header of its journal (rule 4).
void PutJournalMark(unsigned char *header, int amount, const FileWatch &database);

// What a journal that a write cut short left beside the file at path says of the file.
enum class JournalFinding {
    None,          // there is none the engine would play (or another copy holds the file)
    Belongs,       // it was written for this file
    OfAnotherFile, // it was written by the program for another file
    Unmarked,      // another program wrote it, and whose it is cannot be told
    Unreadable,    // the disk failed to give the journal, or the file's header, which tells whose it is
    NotPermitted,  // the program's user may not read the journal
    Held,          // another program holds the journal, and did not let it go within the wait
    NotAJournal,   // what the engine would take for a journal, and remove, holds none (rule 18)
};
// Read before the engine first reads the file, which would play the journal into it (rule 6): the
// journal as the walk over what stands beside the file found it (Beside.h).
JournalFinding JudgeJournal(sqlite3 *handle, const BesideFile &journal);
// Which write a journal is for: its write mark, and the file's device and file number.
struct JournalOwner
{
    quint32 mark = 0;
    quint64 device = 0;
    quint64 inode = 0;
};
// The write that the journal open as journal is for, by the mark it carries (rule 4), its header
// cleared or not; nothing where it carries none.
std::optional<JournalOwner> MarkOf(int journal);
// Removes the journal beside the file at path of the write given, refused part way since someone
// else wrote the file meanwhile, where it belongs to a file that is no longer there (rule 8).
void RemoveAbandonedJournal(const QByteArray &name, const JournalOwner &owner);

} // namespace platform::dao
