#include "store/SurveyStore.h"

#include "platform/Runtime.h"

#include <QDir>

using namespace platform::dao;

std::shared_ptr<Database> SurveyDatabase;
std::unique_ptr<Recordset> SurveyRecordset;
std::optional<TableDef> ScratchTableDef;
std::unique_ptr<Recordset> AnalysisRecordset;

std::function<QString()> PostcodeBoxText;
std::function<void()> EntryStored;
std::function<void(const QString &why)> SurveyRefused;

namespace {

const QString SurveyLocale = QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0");
const std::vector<Field> SurveyFields{{QStringLiteral("Date"), dbDate}, {QStringLiteral("Code"), dbInteger}};

void RequireOpenDatabase()
{
    if (!SurveyDatabase)
        throw Error(Failure::NotOpen, QStringLiteral("The survey database is not open."));
}

// Before anything is written: the file the program holds is still the one in its folder, and
// it passed the check of this run.
void RequireSoundSurvey()
{
    RequireOpenDatabase();
    SurveyDatabase->RequireInPlace();
    SurveyDatabase->RequireIntact();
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
    const QString path = SurveyDatabasePath();
    try {
        try {
            SurveyDatabase = Database::Open(path, dbOpenExclusive);
        } catch (const Error &error) {
            // Only a file that is not there is made anew: one that exists but cannot be used
            // may hold a shop's whole survey, so it is never created over.
            if (error.failure() != Failure::FileNotFound)
                throw;
            CreateSurveyDatabase();
            SurveyDatabase = Database::Open(path, dbOpenExclusive);
        }
        // A survey that cannot be opened or made now cannot take a single entry: the clerk is
        // told at once rather than at every entry. So is a Survey that another tool made and
        // that cannot take or give back what the program stores.
        if (SurveyDatabase->HasTable(QStringLiteral("Survey")))
            SurveyDatabase->RequireFields(QStringLiteral("Survey"), SurveyFields);
        OpenSurveyTable();
    } catch (const Error &error) {
        SurveyRecordset.reset();
        SurveyDatabase.reset();
        throw StoreError(error);
    }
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
    if (!SurveyDatabase->HasTable(QStringLiteral("Survey")))
        CreateSurveyTable();
    SurveyRecordset = SurveyDatabase->OpenRecordset(QStringLiteral("Survey"), dbOpenDynaset);
    PopulateRecordset(*SurveyRecordset);
}

void CheckSurveyDatabase()
{
    RequireOpenDatabase();
    SurveyDatabase->RequireInPlace();
    SurveyDatabase->CheckIntegrity();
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

void RequireIntactSurvey()
{
    try {
        if (SurveyDatabase)
            SurveyDatabase->RequireIntact();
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
    if (StoreSurveyEntry(PostcodeBoxText ? PostcodeBoxText() : QString()) && EntryStored)
        EntryStored();
}

bool StoreSurveyEntry(const QString &postcode)
{
    const QString title = QStringLiteral("Entry Not Saved");
    if (!IsFourDigits(postcode)) {
        platform::MsgBox(
            QStringLiteral("The postcode \"%1\" was not saved: a postcode is four digits.").arg(postcode),
            platform::vbExclamation, title);
        return false;
    }
    // Set once the row is on disk: whatever fails after that leaves the entry stored, and it is
    // reported as stored, so that the form is cleared and the entry is not made twice.
    bool stored = false;
    try {
        RequireSoundSurvey();
        OpenSurveyTable();
        SurveyRecordset->AddNew();
        SurveyRecordset->SetValue(QStringLiteral("Date"), platform::Now());
        // The number, so that a Code field declared by another tool without a number type
        // holds it as a number too.
        SurveyRecordset->SetValue(QStringLiteral("Code"), postcode.toInt());
        SurveyRecordset->Update();
        stored = true;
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
                platform::MsgBox(text, platform::vbExclamation, title);
            return false;
        }
    }
    return true;
}

bool HasSurveyEntries()
{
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
    AnalysisRecordset.reset();
    SurveyRecordset.reset();
    ScratchTableDef.reset();
    SurveyDatabase.reset();
}
