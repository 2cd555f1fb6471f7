#pragma once

// The watch the file system (FileSystem.h) keeps over one database file beneath the engine
// (FileWatch.cpp): what the engine holds of the file, the look at the disk before every write of
// the engine's, what a failed write left, the first page of a taking back held until the sync, and
// the journal the engine writes the file's changes through. It keeps rules 5, 9, 10, 11 and 12 of
// Journal.h.

#include "platform/Sqlite.h"
#include "platform/dao/BesideNames.h"
#include "platform/dao/Format.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <string>
#include <vector>

namespace platform::dao {

// What reached the file in the work under way, as a refusal tells it: nothing, so that the file is
// as it was; a survey's first write mark alone, which its own write gave it and which stays (rule
// 2 of the write marks, Journal.h); the start's taking back, from the journal beside the file, of
// a change that was cut short (rule 5), of which the next start takes back what is left; or the
// program's own changes, or what a failed write left, not known to be either.
enum class Written { Nothing, MarkAlone, Maybe, TakingBack };

// What the file system knows of one database file open through it: the header and the size
// that the engine's own reads and writes left, which is what the engine holds of the file, and
// whether the engine has met a write of someone else's. Once the file is armed, every write of
// the engine first looks at the file on the disk (rule 10); a write of the engine's own that fails
// part way is learnt again while the program's write goes on (rule 9); the taking back of a write
// puts the file's first page on the disk after every other (rule 5); and the journal the engine
// writes through is the one at the journal's name before every write, cut and sync of the file
// (rules 11 and 12).
class FileWatch
{
public:
    // The system's file beneath the engine, and the name the engine opened it by, which its journal
    // is kept beside.
    FileWatch(sqlite3_file *real, std::string name);
    ~FileWatch();
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    // The watch of the database file the engine has open, or none.
    static FileWatch *Of(sqlite3 *handle);

    // The record of what reached the file (rule 9 of Journal.h): every write and cut of the
    // engine's that the system took, and every one it refused that left the file's bytes otherwise,
    // in the work under way. The first work is the start, from the engine's opening of the file;
    // then each write of the program's (WorkBegun, as it begins), whose record stands until it has
    // ended (WorkEnded) and the next look at the file before a write, or a check of the whole file
    // read anew, begins (NextWork). A write within a transaction of the caller's belongs to it, and
    // so does what the transaction's earlier steps changed. Until the program's own changes begin
    // (OwnChangesBegun), what reaches the file is the engine's taking back of a change cut short,
    // as it first reads the file.
    void WorkBegun(bool inTransaction);
    void WorkEnded(bool inTransaction)
    {
        if (!inTransaction)
            reached_.ended = true;
    }
    void NextWork()
    {
        if (reached_.ended) {
            reached_ = Reached{};
            reached_.own = true;
        }
    }
    void OwnChangesBegun() { reached_.own = true; }
    // What reached the file so far in the work is the write of the file's first mark alone, which
    // stays (rule 2).
    void FirstMarkWritten() { reached_.mark = reached_.writes; }
    // What reached the file in the work under way, as the record has it.
    Written WhatReached() const;
    // What reached the file at path in the work under way, by the watch of the newest file the
    // engine has open at that path (every link followed); nothing where the engine has none open.
    static Written WhatReachedFile(const QString &path);

    // The file is the program's from now on, and the one of that device and file number.
    void Arm(quint64 device, quint64 inode);
    // Reads the header of the file as it is on the disk, beneath the engine and its cache. False
    // when it cannot be read.
    bool ReadDisk(unsigned char (&header)[HeaderSize]) const;
    // Reads bytes of the file as they are on the disk: SQLITE_OK, SQLITE_IOERR_SHORT_READ for a
    // read past the file's end (the rest filled with zeros), or the disk's error.
    int ReadDiskAt(void *into, int amount, qint64 offset) const;
    // The file's size on the disk: SQLITE_OK, or the disk's error.
    int DiskSize(qint64 *size) const;
    // Whether the file on the disk has the header and the size that the engine holds. When the
    // disk fails a read of the look (an error of the disk, not a file shorter than the look),
    // readError takes the engine's code for it (one of SQLITE_IOERR's), and SQLITE_OK otherwise.
    bool DiskAsHeld(int *readError = nullptr) const;
    // Whether the engine met a write of someone else's: a write of its own found the file
    // otherwise than it holds it, and it and every write after it were refused.
    bool MetOtherWrite() const { return metOther_.load(std::memory_order_acquire); }
    // How many writes of the engine reached the file: a write that failed is counted, as part of
    // it may be on the disk.
    quint64 Writes() const { return writes_; }
    // A write of the program's begins, and has ended: a write of the engine's that failed and
    // whose outcome the disk did not give by its end (or at once, outside one) leaves the watch
    // without track of the file (rule 9). The system's error that the engine gives from then on is
    // the write's only where the engine took one since (WithOwnSystemError).
    void WriteBegun()
    {
        writing_ = true;
        commit_ = {};
        takenAtWrite_ = SystemErrorsTaken();
    }
    void WriteEnded();
    // The write mark that the write about to begin gives the file, carried by its journal.
    void PlanMark(quint32 mark) { plannedMark_ = mark; }
    quint32 PlannedMark() const { return plannedMark_; }
    const unsigned char *Held() const { return held_; }
    quint64 Device() const { return device_; }
    quint64 Inode() const { return inode_; }

    // The engine's reads and writes of the file, passed on to the system's file.
    int EngineRead(void *buffer, int amount, qint64 offset);
    int EngineWrite(const void *buffer, int amount, qint64 offset);
    int EngineTruncate(qint64 size);
    // The engine is about to sync the file, or would, were syncs turned off: the first page put
    // back by a taking back goes to the disk now. SQLITE_OK, or the failure to give the sync.
    int EngineSyncing();
    // The engine read the image of a page from the file's journal: as it takes a write back, it
    // puts that image into the file next (rule 5).
    void JournalImageRead(const void *image, int amount);
    // The disk failed a read of the engine's, of the file or of its journal or log. The engine
    // tells some such failures as a damaged file (an error of the disk, EIO, as a file system
    // gone bad), and a check of the file meeting one as damage found: a failure met while any
    // was counted is the disk's. Taken, the count begins again at 0.
    void ReadFailed() const { failedReads_.fetch_add(1, std::memory_order_acq_rel); }
    quint64 TakeFailedReads() { return failedReads_.exchange(0, std::memory_order_acq_rel); }
    // The system refused a write, cut or sync of the engine's, to the file or to its journal, with
    // that error (a disk made read-only, say): the engine tells such a refusal, met as it commits,
    // by its own code alone, without the system's error. Taken, it is 0 again.
    void SystemRefused(int error)
    {
        if (error != 0)
            refusedBy_.store(error, std::memory_order_release);
    }
    int TakeSystemRefusal() { return refusedBy_.exchange(0, std::memory_order_acq_rel); }
    // The engine's failure, told with the system's error of the refusal kept since it was last
    // taken, where the engine's disk I/O error gave none of its own (WithOwnSystemError); the
    // refusal taken.
    sqlite::Error WithSystemRefusal(const sqlite::Error &error);
    // The engine takes the system's error from the file system (its xGetLastError) as it records a
    // call to the system that failed, and gives that error (sqlite3_system_errno) until it records
    // the next. It records none as a commit fails: a write, cut or sync refused then would be given
    // with the error of an earlier failure, however long ago (a disk made read-only then, for a
    // disk failing now). SystemErrorTaken counts each error the engine takes on this thread, and
    // gives it back; SystemErrorsTaken gives the count so far.
    static int SystemErrorTaken(int error);
    static quint64 SystemErrorsTaken();
    // The engine's failure met in a write of the program's, with the system's error it gives only
    // where the engine took one on this thread since the write began; without it otherwise, as an
    // earlier failure's. Outside such a write, the failure as the engine gives it.
    sqlite::Error WithOwnSystemError(const sqlite::Error &error) const;
    // A write, cut or sync of the file, handed to the system's file, failed with rc: the system's
    // error for it, as the system's file layer recorded it, is kept (SystemRefused), errno left as
    // the failure left it. Gives rc.
    int Refused(int rc);

    // The name the engine opened the file by.
    const std::string &Name() const { return name_; }
    // The system's error for the engine's open of the file to read and write, where that failed and
    // the engine's file layer opened the file for reading alone instead; 0 otherwise. The engine
    // then tells the file as read-only, whatever the cause.
    void ReadWriteOpenFailed(int error) { readWriteError_ = error; }
    int ReadWriteError() const { return readWriteError_; }
    // The journal the engine writes the file's changes through, from its opening to its closing;
    // none while the engine has none open.
    void JournalOpened(KeptFile *journal) { journal_ = journal; }
    void JournalClosed(KeptFile *journal);
    KeptFile *Journal() const { return journal_; }
    // Looks at the journal's name, and makes the journal the engine writes through again there
    // where nothing stands (KeepJournalAtItsName, BesideNames.h).
    JournalPlace KeepJournal();
    // The engine's opening of a journal was refused, for something else at the journal's name: its
    // write fails, and is told with what stands there (rule 13).
    void JournalRefused() { journalRefused_.store(true, std::memory_order_release); }
    // The engine has written the header of a write's journal: the write begins, and has not
    // reached the file yet (rule 12).
    void JournalBegun()
    {
        writesAtJournal_ = writes_;
        commit_ = {};
    }
    // The steps of a commit that decide what the next start reads: the file synced after
    // the write's pages reached it, and then the header of the write's journal cleared, with no page
    // read back from the journal meanwhile (a taking back reads them): the write is then in the file
    // as the next start reads it. Once the journal is synced after that, a power cut keeps it.
    void FileSynced();
    void JournalCleared();
    void JournalSynced();
    // A sync of the journal failed. A disk's write-back that fails leaves the system's copy of
    // what it covered marked as written, so a later sync that goes through has nothing of it to
    // write: it keeps only what was written after the failure. The cleared header such a sync
    // covered is on the disk only once it is written again and synced (OwedHeader,
    // JournalWrites.h).
    void JournalSyncFailed();
    // Whether the last write's commit reached that point, and whether it is lasting.
    bool CommitInFile() const { return commit_.cleared; }
    bool CommitLasting() const { return commit_.lasting; }
    // The engine is about to sync the file: a journal removed since the file's last write is made
    // again at its name first (rule 11). SQLITE_OK: the sync is never refused.
    int EngineSync();
    // Whether a write of the engine's was refused since this was last asked, for want of its
    // journal at the journal's name (rule 12).
    bool TakeJournalRefusal() { return journalRefused_.exchange(false, std::memory_order_acq_rel); }

private:
    // Whether the engine may write to the file now: it met no write of someone else's, and the
    // file on the disk is as it holds it, once the file is armed; and the journal it writes
    // through is at the journal's name, or the write may go on without it (rules 11 and 12).
    // SQLITE_OK when it may; refusal when someone else wrote the file, or when the journal is not
    // at its name and the write has not reached the file, unless it puts back a page of the
    // journal (takingBack); the disk's read error when the look could not read it (rule 10).
    int MayWrite(int refusal, bool takingBack = false);
    // Rules 11 and 12 for a write of the engine's about to be made: SQLITE_OK where the journal
    // it writes through is at its name (made again there where nothing stood), or the write goes
    // on without it; SQLITE_IOERR_WRITE where it is refused.
    int JournalInPlace(bool takingBack);
    // Whether a write of the engine's puts into the file the page image it has just read from the
    // file's journal: a taking back's.
    bool PutsBackTheImageRead(const void *buffer, int amount) const;

    // Reads the file through the system's file beneath the engine, counting a read the disk fails.
    int ReadReal(void *into, int amount, qint64 offset) const;
    // What a write or cut of the engine's outside the program's writes is about to replace: the
    // file's size and the bytes in the write's place, to tell whether it changed the file.
    struct Replaced
    {
        bool looked = false;
        bool known = false;
        qint64 size = -1;
        std::vector<unsigned char> bytes;
    };
    Replaced BeforeChange(int amount, qint64 offset) const;
    // The record of a write (size < 0) or cut (to size) of the engine's that the system took
    // (done) or refused, given what it was to replace.
    void Record(bool done, const Replaced &before, const void *buffer, int amount, qint64 offset,
                qint64 size = -1);
    // Takes the header and size on the disk as what the engine's own writes left, after one of
    // them failed part way; false when the disk cannot give them, which leaves that to the
    // engine's next write before the program's write ends.
    bool Relearn();
    // A write of the engine's, handed to the system, failed: it is counted, and what it left
    // learnt again.
    void Failed();
    // Whether a write of the engine's puts the first page back from the file's journal, taking
    // the write mark in the file back to the mark of the write before (or none): the taking back
    // of a write.
    bool TakesTheMarkBack(const void *buffer, int amount, qint64 offset) const;

    sqlite3_file *real_;
    std::string name_;
    bool armed_ = false;
    std::atomic<bool> metOther_{false};
    // What the engine's own reads and writes left on the disk, learnt again from the disk after
    // a write of its own failed (relearn_ until that has been done). lost_ once it was not done
    // by the end of the program's write.
    unsigned char held_[HeaderSize] = {};
    bool heldValid_ = false;
    qint64 size_ = 0;
    bool relearn_ = false;
    bool lost_ = false;
    bool writing_ = false;
    // The first page as the taking back of a write put it back, until the sync that ends it (a
    // taking back that failed before its sync drops it: the journal stays, and the file keeps the
    // mark that proves the journal its own).
    std::vector<unsigned char> deferred_;
    // The page image the engine last read from the file's journal, until its next write.
    std::vector<unsigned char> journalImage_;
    quint64 writes_ = 0;
    mutable std::atomic<quint64> failedReads_{0};
    std::atomic<int> refusedBy_{0};
    // How many errors the engine had taken on this thread as the program's write last began.
    quint64 takenAtWrite_ = 0;
    quint32 plannedMark_ = 0;
    quint64 device_ = 0;
    quint64 inode_ = 0;
    // The journal the engine has open for the file, and the count of writes when it last began a
    // write's journal.
    KeptFile *journal_ = nullptr;
    quint64 writesAtJournal_ = 0;
    std::atomic<bool> journalRefused_{false};
    int readWriteError_ = 0;
    // What reached the file in the work under way: how many writes and cuts changed it, how many of
    // them a first mark's write alone, whether the program's own changes have begun, whether the
    // work holds the changes of a transaction of the caller's begun in an earlier step, whether a
    // write that failed left what the disk would not give, and whether the work has ended.
    struct Reached
    {
        quint64 writes = 0;
        quint64 mark = 0;
        bool own = false;
        bool spans = false;
        bool unknown = false;
        bool ended = false;
    };
    Reached reached_;
    // How far the commit of the write under way has come.
    struct Commit
    {
        bool fileWritten = false;
        bool fileSynced = false;
        bool takingBack = false;
        bool cleared = false;
        bool lasting = false;
        // The cleared header written and not synced yet.
        bool clearHeld = false;
    };
    Commit commit_;
};

} // namespace platform::dao
