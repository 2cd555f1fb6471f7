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

namespace {

const QString SurveyLocale = QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0");

// Why the last attempt to create the file failed, to tell the user when the file cannot be
// opened after it.
QString CreateFailure;

QString Unusable(const Error &error)
{
    const QString path = QDir::toNativeSeparators(SurveyDatabasePath());
    switch (error.failure()) {
    case Failure::InUse:
        return QStringLiteral("%1 is already in use by another copy of Kestrova.\n\n"
                              "Close the other copy and start Kestrova again.")
            .arg(path);
    case Failure::NotADatabase:
        return QStringLiteral("%1 is not a survey database.\n\n"
                              "Kestrova has left the file as it is. Move it away and start "
                              "Kestrova again to begin a new survey.")
            .arg(path);
    case Failure::ReadOnly:
        return QStringLiteral("%1 cannot be written.\n\n"
                              "Kestrova needs to write to this file to store entries.")
            .arg(path);
    default:
        return QStringLiteral("%1 cannot be opened: %2").arg(path, error.message());
    }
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
    try {
        SurveyDatabase = Database::Open(SurveyDatabasePath(), dbOpenExclusive);
    } catch (const Error &error) {
        // Only a file that is not there is made anew: one that exists but cannot be used may
        // hold a shop's whole survey, so it is never created over.
        if (error.failure() != Failure::FileNotFound)
            throw StoreError(Unusable(error));
        CreateSurveyDatabase();
        try {
            SurveyDatabase = Database::Open(SurveyDatabasePath(), dbOpenExclusive);
            OpenSurveyTable();
        } catch (const Error &reopen) {
            SurveyDatabase.reset();
            throw StoreError(QStringLiteral("%1 can be neither opened nor created: %2")
                                 .arg(QDir::toNativeSeparators(SurveyDatabasePath()),
                                      CreateFailure.isEmpty() ? reopen.message() : CreateFailure));
        }
        return;
    }
    try {
        OpenSurveyTable();
    } catch (const Error &) {
        // A table that cannot be opened now is tried again with every entry stored.
    }
}

void CreateSurveyDatabase()
{
    CreateFailure.clear();
    try {
        SurveyDatabase = Database::Create(SurveyDatabasePath(), SurveyLocale);
    } catch (const Error &error) {
        CreateFailure = error.message();
    }
}

void CreateSurveyTable()
{
    if (SurveyRecordset)
        SurveyRecordset->Close();
    if (!SurveyDatabase)
        throw Error(Failure::NotOpen, QStringLiteral("The survey database is not open."));
    CreateTableByScratchDef(QStringLiteral("Survey"), {{QStringLiteral("Date"), dbDate}, {QStringLiteral("Code"), dbInteger}});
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
    try {
        SurveyRecordset = SurveyDatabase->OpenRecordset(QStringLiteral("Survey"), dbOpenDynaset);
    } catch (const Error &) {
        CreateSurveyTable();
        SurveyRecordset = SurveyDatabase->OpenRecordset(QStringLiteral("Survey"), dbOpenDynaset);
    }
    PopulateRecordset(*SurveyRecordset);
}

void PopulateRecordset(Recordset &recordset)
{
    if (recordset.RecordCount() != 0 && !recordset.EOF_())
        recordset.MoveLast();
    if (recordset.RecordCount() != 0 && !recordset.BOF())
        recordset.MoveFirst();
}

void MoveToEndOfRecordset(Recordset &recordset)
{
    if (recordset.RecordCount() != 0 && !recordset.BOF())
        recordset.MoveFirst();
    if (recordset.RecordCount() != 0 && !recordset.EOF_())
        recordset.MoveLast();
    if (SurveyRecordset && SurveyRecordset->RecordCount() != 0 && !SurveyRecordset->EOF_())
        SurveyRecordset->MoveNext();
}

void AddSurveyEntry()
{
    const QString code = PostcodeBoxText ? PostcodeBoxText() : QString();
    const QString title = QStringLiteral("Entry Not Saved");
    if (!IsFourDigits(code)) {
        platform::MsgBox(QStringLiteral("The postcode \"%1\" was not saved: a postcode is four digits.")
                             .arg(code),
                         platform::vbExclamation, title);
        return;
    }
    // Set once the row is on disk: whatever fails after that leaves the entry stored, and the
    // form is cleared so that it is not entered twice.
    bool stored = false;
    try {
        OpenSurveyTable();
        SurveyRecordset->AddNew();
        SurveyRecordset->SetValue(QStringLiteral("Date"), platform::Now());
        SurveyRecordset->SetValue(QStringLiteral("Code"), code);
        SurveyRecordset->Update();
        // The row is on disk before the form is cleared, also while an analysis holds its
        // counting transaction open: that transaction is committed with the row and begun anew.
        if (SurveyDatabase->InTransaction()) {
            SurveyDatabase->CommitTrans();
            stored = true;
            SurveyDatabase->BeginTrans();
        }
        stored = true;
        MoveToEndOfRecordset(*SurveyRecordset);
    } catch (...) {
        // After the row is stored, only the bookkeeping failed: the analysis counts on without
        // its transaction, and the recordset is opened and placed anew with the next entry.
        if (!stored) {
            const QString why = platform::FailureText();
            try {
                if (SurveyRecordset && SurveyRecordset->IsOpen())
                    SurveyRecordset->CancelUpdate();
            } catch (...) {
            }
            platform::MsgBox(QStringLiteral("The postcode %1 was not saved.\n\n%2").arg(code, why),
                             platform::vbExclamation, title);
            return;
        }
    }
    if (EntryStored)
        EntryStored();
}

bool HasSurveyEntries()
{
    OpenSurveyTable();
    const bool any = SurveyRecordset->RecordCount() != 0;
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
