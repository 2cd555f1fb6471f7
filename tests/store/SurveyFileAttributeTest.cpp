// The attributes that keep every account from changing a file or folder (chattr +a, +i), on each
// file the program keeps and on its folder, at each moment the program meets them.
#include "MountedFolder.h"
#include "PowerCuts.h"
#include "SurveyFileFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include <linux/fs.h>

namespace {

// Where the attribute stands.
enum class Place {
    Survey,         // the survey itself
    ClearedJournal, // the engine's journal, its header cleared as its entry ended (a run killed after it)
    HotJournal,     // the journal of an entry cut short, which the start takes back
    Log,            // the write-ahead log of a survey another tool keeps with a log
    Folder,         // the survey's folder
};
// When it is set, and what the clerk does next.
enum class Moment {
    Start,      // before the program starts on the survey
    FirstEntry, // as the program runs, before its first entry (the engine has no journal open)
    LaterEntry, // as the program runs, after an entry (the engine has its journal open)
    NewSurvey,  // before the program starts where there is no survey, and makes one
};

struct AttributeCase
{
    std::string key; // in the test's name
    Place place;
    Moment moment;
    int attribute; // FS_APPEND_FL or FS_IMMUTABLE_FL
};

void PrintTo(const AttributeCase &c, std::ostream *os)
{
    *os << c.key;
}

// Whether the file can stand there at that moment: none but the folder stands before a new survey
// is made, and as the program runs no journal of an entry cut short stands (the start took it
// back) and no log (the start switched from it), and a cleared journal only before the engine
// opens it, as the program started beside it.
bool CanStand(Place place, Moment moment)
{
    switch (moment) {
    case Moment::Start:
        return true;
    case Moment::FirstEntry:
        return place == Place::Survey || place == Place::ClearedJournal || place == Place::Folder;
    case Moment::LaterEntry:
        return place == Place::Survey || place == Place::ClearedJournal || place == Place::Folder;
    case Moment::NewSurvey:
        return place == Place::Folder;
    }
    return false;
}

// Every place, at every moment it can stand at, with either attribute.
std::vector<AttributeCase> AllCases()
{
    const std::pair<Place, const char *> places[] = {{Place::Survey, "Survey"},
                                                     {Place::ClearedJournal, "ClearedJournal"},
                                                     {Place::HotJournal, "HotJournal"},
                                                     {Place::Log, "Log"},
                                                     {Place::Folder, "Folder"}};
    const std::pair<Moment, const char *> moments[] = {{Moment::Start, "AtTheStart"},
                                                       {Moment::FirstEntry, "AtTheFirstEntry"},
                                                       {Moment::LaterEntry, "AtALaterEntry"},
                                                       {Moment::NewSurvey, "ForANewSurvey"}};
    const std::pair<int, const char *> attributes[] = {{FS_APPEND_FL, "AppendOnly"},
                                                       {FS_IMMUTABLE_FL, "Immutable"}};
    std::vector<AttributeCase> cases;
    for (const auto &[place, placeName] : places)
        for (const auto &[moment, momentName] : moments)
            for (const auto &[attribute, attributeName] : attributes)
                if (CanStand(place, moment))
                    cases.push_back(
                        {std::string(placeName) + attributeName + momentName, place, moment, attribute});
    return cases;
}

class SurveyFileAttribute : public SurveyFile, public ::testing::WithParamInterface<AttributeCase>
{
protected:
    QString Journal() const { return SurveyDatabasePath() + "-journal"; }

    // The files as the case begins: a survey of 30 entries (none for a new survey), with what the
    // place asks for beside it. Gives the entries the survey holds once every file is as it should
    // be again.
    std::vector<int> Prepare(const AttributeCase &c)
    {
        const QString path = SurveyDatabasePath();
        if (c.moment == Moment::NewSurvey)
            return {};
        MakeStore(path, 30);
        const std::vector<int> confirmed = Codes(path);
        switch (c.place) {
        case Place::ClearedJournal: {
            const QString cut = InChild([this] {
                OpenSurveyDatabase();
                StoreEntries({"4000"});
                if (messages.empty())
                    _exit(0);
                return messages[0].text;
            });
            EXPECT_EQ(cut, QString());
            EXPECT_EQ(Contents(Journal()).left(1), QByteArray(1, '\0'))
                << "no journal whose header is cleared";
            return Joined(confirmed, {4000});
        }
        case Place::HotJournal:
            EXPECT_EQ(EndRightAfterTheEntrysFirstWrite(path), QString());
            EXPECT_NE(Contents(Journal()).left(1), QByteArray(1, '\0')) << "no journal of an entry cut short";
            return confirmed;
        case Place::Log:
            LeaveAnEntryInALog(path);
            return Joined(confirmed, {4000});
        case Place::Survey:
        case Place::Folder:
            break;
        }
        return confirmed;
    }

    QString Marked(const AttributeCase &c, const QString &folderPath) const
    {
        switch (c.place) {
        case Place::Survey:
            return SurveyDatabasePath();
        case Place::ClearedJournal:
        case Place::HotJournal:
            return Journal();
        case Place::Log:
            return SurveyDatabasePath() + "-wal";
        case Place::Folder:
            return folderPath;
        }
        return QString();
    }
};

// The attribute is told as itself, on whichever file or folder it stands, at each moment it keeps
// the program from what it must do there: named, with what it keeps from happening, that only an
// administrator can clear it, and the command that does; never as a permission to ask for, a disk
// that failed, or a file that could not be used. A start or a new survey is refused before
// anything is written or made, so that every file in the folder is left as it was; an entry is
// refused with the survey as it was, the postcode still in its box. Where the attribute keeps
// nothing from happening as the program runs (one on the folder, once the engine has its journal
// open, or one that lets files be made there), the entry is stored, and the next start, the
// attribute still set, tells it. Once the administrator clears it, the clerk presses Enter again
// (or starts Kestrova again): every entry confirmed is there, and the new one after them, the survey
// sound and nothing left beside it. (Setting the attribute takes the administrator, on a file system
// that keeps it: an ext4 image of its own.)
TEST_P(SurveyFileAttribute, IsToldAsItselfAndTheSurveyGoesOnOnceItIsCleared)
{
    const AttributeCase &c = GetParam();
    const MountedFolder disk = Ext4Folder(folder.path() + "/attributes");
    if (!disk.Mounted())
        GTEST_SKIP() << "no file system of its own here: " << disk.WhyNot().toStdString();
    platform::SetAppPath(disk.Path());
    const QString path = SurveyDatabasePath();
    const std::vector<int> confirmed = Prepare(c);
    if (HasFailure())
        return;
    const QString marked = Marked(c, disk.Path());
    const bool running = c.moment == Moment::FirstEntry || c.moment == Moment::LaterEntry;
    std::vector<int> stored = confirmed;
    if (running) {
        OpenSurveyDatabase();
        if (c.moment == Moment::LaterEntry) {
            StoreEntries({"0700"});
            ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
            ASSERT_TRUE(QFile::exists(Journal()));
            stored.push_back(700);
        }
    }
    ASSERT_TRUE(SetAttribute(marked, c.attribute, true)) << std::strerror(errno);
    struct Cleared
    {
        QString marked;
        int attribute;
        ~Cleared() { SetAttribute(marked, attribute, false); }
    } cleared{marked, c.attribute};
    const QStringList listing = Listing(disk.Path());
    const QByteArray survey = BytesOrMarker(path), journal = BytesOrMarker(Journal()),
                     log = BytesOrMarker(path + "-wal");
    QString said;
    bool toldLater = false;
    if (running) {
        StoreEntries({"0800"});
        if (messages.empty()) {
            // Nothing was kept from happening: the entry is stored; the next start tells it.
            stored.push_back(800);
            // The close cannot remove the journal, and comes once no window is left to tell it in:
            // the journal stays beside the survey, for the next start to tell.
            CloseSurveyStore();
            EXPECT_TRUE(QFile::exists(Journal())) << "no journal beside the survey after the close";
            toldLater = true;
            said = RefusedStart();
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, "Entry Not Saved");
            EXPECT_TRUE(messages[0].text.startsWith("The postcode 0800 was not saved.\n\n"))
                << messages[0].text.toStdString();
            said = messages[0].text.section("\n\n", 1);
            EXPECT_EQ(BytesOrMarker(path), survey);
        }
    } else {
        said = StartAndStore();
        EXPECT_EQ(Listing(disk.Path()), listing);
        EXPECT_EQ(BytesOrMarker(path), survey);
        EXPECT_EQ(BytesOrMarker(Journal()), journal);
        EXPECT_EQ(BytesOrMarker(path + "-wal"), log);
    }
    // Only an attribute that keeps nothing the entry does from happening lets it go on: the
    // folder's, and the append-only one of the journal the engine has open already, which it
    // writes through a handle opened before.
    EXPECT_TRUE(
        !toldLater || c.place == Place::Folder ||
        (c.place == Place::ClearedJournal && c.moment == Moment::LaterEntry && c.attribute == FS_APPEND_FL))
        << said.toStdString();
    ASSERT_TRUE(SetAttribute(marked, c.attribute, false)) << std::strerror(errno);
    const bool immutable = c.attribute == FS_IMMUTABLE_FL;
    EXPECT_TRUE(
        said.startsWith(QDir::toNativeSeparators(marked) +
                        (immutable ? " has the immutable attribute" : " has the append-only attribute")))
        << said.toStdString();
    EXPECT_TRUE(said.contains("only an administrator can clear")) << said.toStdString();
    EXPECT_TRUE(
        said.contains(QStringLiteral("Ask an administrator to clear the attribute (chattr -%1 %2), then "
                                     "try again.")
                          .arg(immutable ? "i" : "a", QDir::toNativeSeparators(marked))))
        << said.toStdString();
    for (const char *never : {"permission", "could not use", "failed"})
        EXPECT_FALSE(said.contains(never)) << never << ": " << said.toStdString();
    // The administrator has cleared it: the clerk presses Enter again, or starts Kestrova again.
    if (running && !toldLater) {
        StoreEntries({"0800"});
        EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
        CloseSurveyStore();
    } else {
        EXPECT_EQ(StartAndStore(), QString());
    }
    stored.push_back(800);
    EXPECT_FALSE(QFile::exists(Journal()));
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    EXPECT_EQ(Codes(path), stored);
    EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
    // Nothing else is left in the folder.
    QStringList left = Listing(disk.Path());
    left.removeAll(QStringLiteral("lost+found"));
    EXPECT_EQ(left, QStringList{QStringLiteral("PostCodes.mdb")});
}

INSTANTIATE_TEST_SUITE_P(EveryPlaceAndMoment, SurveyFileAttribute, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<AttributeCase> &c) { return c.param.key; });

// The start looks at the folder's attributes before it looks for the survey; an administrator may
// mark the folder append-only or immutable after that look, as the start finds no survey there and
// goes on to make one. The making then makes nothing: a folder that keeps files from being renamed
// or removed would keep the file made under a name of its own from taking its name, and the
// making's leftovers from going. It is told as that attribute, with nothing left in the folder, and
// once the attribute is cleared the next start makes the survey and stores the entry. (Setting the
// attribute takes the administrator, on a file system that keeps it: an ext4 image of its own.)
TEST_F(SurveyFile, NoNewSurveyIsMadeInAFolderMarkedAfterTheStartLookedAtIt)
{
    const MountedFolder disk = Ext4Folder(folder.path() + "/attributes");
    if (!disk.Mounted())
        GTEST_SKIP() << "no file system of its own here: " << disk.WhyNot().toStdString();
    platform::SetAppPath(disk.Path());
    const QString path = SurveyDatabasePath();
    const std::pair<int, const char *> attributes[] = {{FS_APPEND_FL, "append-only"},
                                                       {FS_IMMUTABLE_FL, "immutable"}};
    for (const auto &[attribute, name] : attributes) {
        SCOPED_TRACE(name);
        const QStringList listing = Listing(disk.Path());
        ASSERT_TRUE(SetAttribute(disk.Path(), attribute, true)) << std::strerror(errno);
        QString said;
        try {
            // Where the start goes on to once it has found no survey.
            platform::dao::Database::Create(path, QString());
        } catch (const platform::dao::Error &error) {
            said = error.message();
        }
        const QStringList left = Listing(disk.Path());
        ASSERT_TRUE(SetAttribute(disk.Path(), attribute, false)) << std::strerror(errno);
        EXPECT_EQ(left, listing) << "the making left something in the folder";
        EXPECT_TRUE(
            said.startsWith(QDir::toNativeSeparators(disk.Path()) + " has the " + name + " attribute"))
            << said.toStdString();
    }
    EXPECT_EQ(StartAndStore(), QString());
    EXPECT_EQ(Codes(path).size(), 1u);
}

} // namespace
