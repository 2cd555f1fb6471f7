#pragma once

#include "platform/dao/Dao.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

// The survey store: every recorded postcode with the moment it was recorded, in PostCodes.mdb
// in the program's folder, and the database objects that the analysis shares.

extern std::shared_ptr<platform::dao::Database> SurveyDatabase;
extern std::unique_ptr<platform::dao::Recordset> SurveyRecordset;
extern std::optional<platform::dao::TableDef> ScratchTableDef;
extern std::unique_ptr<platform::dao::Recordset> AnalysisRecordset;

// What the store needs of the main window: the text of its postcode box, the reset of its
// inputs once an entry is stored, and what the window does once the clerk has been told that an
// entry was not saved.
extern std::function<QString()> PostcodeBoxText;
extern std::function<void()> EntryStored;
extern std::function<void()> EntryNotSaved;
// What the store needs of the program when the survey file turns out to be unusable after
// start (damaged): the clerk is told why, and the file is refused as at start.
extern std::function<void(const QString &why)> SurveyRefused;

// The survey database cannot be used at all: the data layer's error, whose text says why, for
// the user.
class StoreError : public platform::dao::Error
{
public:
    explicit StoreError(const platform::dao::Error &error) : platform::dao::Error(error) {}
    QString text() const { return message(); }
};

QString SurveyDatabasePath();

// Opens PostCodes.mdb for this program alone, or creates it when there is none, with its table
// Survey. A file that exists but cannot be used is left untouched and reported by a
// StoreError; so is one in which Survey cannot be opened or made, or lacks the fields Date and
// Code as the program stores them. Opening a file that has Survey writes nothing to it.
void OpenSurveyDatabase();
void CreateSurveyDatabase();
void CreateSurveyTable();
// Makes a table in the survey database through ScratchTableDef, its fields in the given order;
// ScratchTableDef is empty again afterwards, also when the table cannot be made.
void CreateTableByScratchDef(const QString &table, std::initializer_list<platform::dao::Field> fields);
// Opens Survey into SurveyRecordset, making the table first only when the file has none, and
// then only in a file that passes the check of the whole file (a damaged one is reported as
// damaged, and nothing is written to it).
void OpenSurveyTable();
// Reads the survey file through again, as the disk holds it now, on the check's own thread, and
// reports a damaged one, by name, as an Error; so is a file that is no longer in the program's
// folder. A check still running (the start's) ends first. While the file is read, whileChecking
// is called at once and then about every 10 ms: the analysis lets window events through there.
// When it throws, the check is cut short, at once, and the throw goes on; nothing is written to
// the file. A file that someone else wrote while it was read (a backup copied over it) is let go,
// opened again with every check of a start and read through in its turn (one that reads as empty
// or cut short then, a copy still being made, is reported as written by another program); so is
// a file that a store opened in place of the one being read.
void CheckSurveyDatabase(const std::function<void()> &whileChecking = {});
// Reads the whole survey file through on a thread of its own, so that a damaged file is found
// before anything is written to it without keeping the clerk waiting: a write waits for the
// check (or, when none was begun, checks the file first), and nothing is written to a file
// that fails it.
void StartSurveyCheck();
// Whether that check has ended (or none was begun).
bool SurveyCheckEnded();
// Reports a damaged file by a StoreError: waits for the check, or checks the file now when
// none has run. True once the file held has passed. A file that someone else wrote while the
// check read it (a backup copied over it) is not judged by that check: it is let go and opened
// again with every check of a start, and the check of the file now there begins, on a thread of
// its own (false then: its verdict is still to be taken). A file that cannot be opened so is
// reported by a StoreError with its cause; one that reads as empty or cut short then (a copy
// still being made) as written by another program, to be opened again with the next entry.
bool RequireIntactSurvey();
void PopulateRecordset(platform::dao::Recordset &recordset);
void MoveToEndOfRecordset(platform::dao::Recordset &recordset);

// Stores the postcode of the main window's postcode box with the current date and time, and
// resets the entry form once the row is safely on disk. When the row cannot be stored, the
// user is told, the form keeps its contents and EntryNotSaved is called.
void AddSurveyEntry();
// Stores one entry: the postcode, which must be four digits, with the current date and time.
// Nothing is written to a file that is no longer in the program's folder or that fails the
// check of the whole file, which runs before the first write. True once the row is safely on
// disk, also when what follows the write fails; otherwise the user has been told why the
// postcode was not saved (through SurveyRefused for a damaged file).
bool StoreSurveyEntry(const QString &postcode);
bool HasSurveyEntries();

// Puts the pad in front of the text until the text is at least width characters long.
QString PadLeft(const QString &pad, const QString &text, int width);

// Releases the database objects, as at the end of the program.
void CloseSurveyStore();
