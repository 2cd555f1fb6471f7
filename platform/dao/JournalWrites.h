#pragma once

// The engine's writes and syncs of a journal, as the file system (FileSystem.cpp) passes them on to
// the system's file (JournalWrites.cpp): the header takes the mark of its write (rule 4 of the
// write marks, Journal.h), is cleared as the write ends only where the journal still begins as
// written (rule 12), and, once cleared, is written again until the disk holds it.
//
// A cleared header owed to the disk: the write is in the file for good only once the disk holds
// its journal's cleared header. A disk's write-back that fails leaves the system's copy of the
// pages it was writing as written but marked clean, so a later sync that goes through has nothing
// of them to write: after a sync of the journal that failed, the disk may still hold the header of
// a write not ended, which the next start after a power cut would play, taking the write back. The
// cleared header is then owed, and stays owed until it is paid: a write of it that goes through,
// then a sync of the journal after that write that goes through. A write of it that fails keeps it
// owed. It is paid first by the next sync of the journal, by the next write to the journal (the
// next entry's), and as the journal is closed, which keeps a failure to pay it for the program to
// tell (TakeLeftOwedAtClose, Dao.h).

#include "platform/Sqlite.h"
#include "platform/dao/Journal.h"

#include <QtGlobal>

#include <array>
#include <cstddef>

namespace platform::dao {

struct KeptFile;

// How a journal's cleared header stands with the disk.
class OwedHeader
{
public:
    // A write to the journal went through: one that clears the header is held until the next
    // sync; any other over the header's bytes (the next write's header) puts something else there,
    // and nothing of the cleared one is owed.
    void Wrote(const void *buffer, int amount, qint64 offset);
    // A sync of the journal went through, or failed: the cleared header written since the last
    // sync is on the disk, or owed.
    void Synced(bool went);
    // The journal is no longer the one the header was written to (another put over it in place,
    // left as it is by rule 12): nothing of it is owed.
    void Forget() { state_ = State::None; }
    bool Owed() const { return state_ == State::Owed; }
    // The bytes to write again at the journal's start to pay it: as many zeros as the engine
    // cleared.
    const unsigned char *Bytes() const { return Zeros.data(); }
    int Amount() const { return amount_; }

private:
    // A clear writes at most ClearedHeaderMost bytes (ClearsJournalHeader), all of which the zeros
    // written again hold.
    static constexpr std::array<unsigned char, ClearedHeaderMost> Zeros{};
    static_assert(Zeros.size() == static_cast<std::size_t>(ClearedHeaderMost));

    enum class State {
        None, // nothing owed: no clear written since the last sync, or it is on the disk
        Held, // the cleared header written, with no sync since
        Owed, // a sync failed after it was written, and it has not been written again since
    };
    State state_ = State::None;
    int amount_ = 0;
};

// What the file system keeps of a journal the engine writes: the head as the engine last wrote it,
// looked for before its header is cleared (rule 12), and the cleared header until the disk holds
// it.
struct JournalKept
{
    WrittenJournalHead head;
    OwedHeader cleared;
};

// The engine's write to the journal open as file, an owed cleared header paid first: SQLITE_OK,
// or the failure of the payment or of the write.
int WriteJournal(KeptFile &file, JournalKept &journal, const void *buffer, int amount, qint64 offset);
// The engine's sync of the journal open as file, an owed cleared header written again first.
int SyncJournal(KeptFile &file, JournalKept &journal, int flags);
// The journal open as file is about to be closed: an owed cleared header is paid first, and a
// failure to pay it kept for TakeLeftOwedAtClose (Dao.h).
void CloseJournal(KeptFile &file, JournalKept &journal);

} // namespace platform::dao
