// What an interrupted making of a new survey file left is removed at start, and nothing else; a
// making whose file another start removed as a leftover goes on in a file made anew.
#include "SurveyFileFixture.h"

#include <QDeadlineTimer>

#include <dlfcn.h>

#include <cstdio>

namespace {

// While on, the next blocking hold that the process takes of a file named as a new survey's
// hidden file is taken only after that name has been removed, as another copy's start removes
// an empty, unheld file that it takes for a leftover. Off, every hold is the system's own.
class NameRemovedBeforeHold
{
public:
    NameRemovedBeforeHold()
    {
        removed_ = 0;
        on_ = true;
    }
    ~NameRemovedBeforeHold() { on_ = false; }
    NameRemovedBeforeHold(const NameRemovedBeforeHold &) = delete;
    NameRemovedBeforeHold &operator=(const NameRemovedBeforeHold &) = delete;

    // How many names were removed so: none means that the making took no hold through here.
    int Removed() const { return removed_; }

    // Called before every hold the process takes.
    static void BeforeHold(int fd, int operation)
    {
        if (!on_ || operation != LOCK_EX)
            return;
        char link[64], name[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = ::readlink(link, name, sizeof name - 1);
        if (length <= 0)
            return;
        name[length] = '\0';
        const QString file = QFileInfo(QString::fromLocal8Bit(name)).fileName();
        if (!file.startsWith(".PostCodes.mdb-") || ::unlink(name) != 0)
            return;
        on_ = false;
        ++removed_;
    }

private:
    static inline bool on_ = false;
    static inline int removed_ = 0;
};

// Returns once the file system's clock, as it stamps a change of a file's status, has moved past
// the change time of the file at path, however long that takes the machine: a change made to that
// file from then on shows in its status. A file of its own beside it has its status changed until
// its change time is the later; false, where the clock never moves on.
bool FileSystemsClockPast(const QString &path)
{
    struct stat file = {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return false;
    const QByteArray own = QFile::encodeName(QFileInfo(path).dir().filePath(".clock"));
    const int fd = ::open(own.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto later = [&file](const struct stat &there) {
        return there.st_ctim.tv_sec > file.st_ctim.tv_sec ||
               (there.st_ctim.tv_sec == file.st_ctim.tv_sec && there.st_ctim.tv_nsec > file.st_ctim.tv_nsec);
    };
    struct stat there = {};
    bool past = false;
    for (QDeadlineTimer limit(WaitMilliseconds); !past && !limit.hasExpired();)
        past = ::fchmod(fd, 0600) == 0 && ::fstat(fd, &there) == 0 && later(there);
    ::close(fd);
    ::unlink(own.constData());
    return past;
}

} // namespace

// The program's calls of the system's flock come here first: the test program links the data
// layer in.
extern "C" int flock(int fd, int operation) noexcept
{
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    NameRemovedBeforeHold::BeforeHold(fd, operation);
    return real(fd, operation);
}

namespace {

using platform::dao::Database;

// Runs a making of a new survey in a child that is killed inside the link call, which links the
// file into place (linked) or not, as a power cut or a kill may end the program there.
void MakingKilledAtTheLink(bool linked)
{
    const pid_t child = fork();
    if (child == 0) {
        platform::dao::SetLinkCall([linked](const char *existing, const char *added) {
            const int result = linked ? ::link(existing, added) : -1;
            raise(SIGKILL);
            return result;
        });
        try {
            CreateSurveyDatabase();
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
}

// A start removes what an earlier start left of a new file it was making when it was ended (a
// hidden file beside the survey, empty or marked as the program's own with nothing in it, and
// its journal), and nothing else: not a file being made by a program that runs, not a file of
// that kind of name with other contents, not another file's.
TEST_F(SurveyFile, AStartRemovesWhatAnInterruptedMakingLeftAndNothingElse)
{
    // A making ended just before the new file would have been put in place: the file is made
    // whole and marked, and the program is killed.
    MakingKilledAtTheLink(false);
    if (HasFatalFailure())
        return;
    QStringList leftByTheKill = Listing(folder.path());
    ASSERT_EQ(leftByTheKill.size(), 1) << leftByTheKill.join(", ").toStdString();
    ASSERT_TRUE(leftByTheKill[0].startsWith(".PostCodes.mdb-"));

    const auto make = [this](const char *name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    // Ended before the file was filled: empty, with the engine's journal of its first write.
    make(".PostCodes.mdb-0a1b2c3d", {});
    make(".PostCodes.mdb-0a1b2c3d-journal", QByteArray(512, '\0'));
    // A journal whose file is gone.
    make(".PostCodes.mdb-1234abcd-journal", QByteArray(512, '\0'));
    // Kept: names of other kinds, other contents, a file of the same kind of name held by a
    // program that is making it now.
    make(".PostCodes.mdb-notours1", {});
    make(".PostCodes.mdb-0badf00d", "Sales figures, please keep\n");
    make(".Other.mdb-01234567", {});
    make("PostCodes.mdb-0a1b2c3e", {});
    ExecInFile(folder.filePath(".PostCodes.mdb-5a5a5a5a"),
               "PRAGMA application_id=1263752278; CREATE TABLE Survey (Date DATETIME, Code SMALLINT);");
    make(".PostCodes.mdb-77777777", {});
    const int held =
        ::open(QFile::encodeName(folder.filePath(".PostCodes.mdb-77777777")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t making = fork();
    if (making == 0) {
        close(ready[0]);
        if (flock(held, LOCK_EX) != 0 || write(ready[1], "1", 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    close(held);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    OpenSurveyDatabase();
    CloseSurveyStore();
    EXPECT_EQ(Listing(folder.path()),
              (QStringList{".Other.mdb-01234567", ".PostCodes.mdb-0badf00d", ".PostCodes.mdb-5a5a5a5a",
                           ".PostCodes.mdb-77777777", ".PostCodes.mdb-notours1", "PostCodes.mdb",
                           "PostCodes.mdb-0a1b2c3e"}));
    kill(making, SIGKILL);
    waitpid(making, nullptr, 0);
}

// Whether another program finds the survey locked, as the system tells it: the engine's locks
// on the file belong to the process, and go when any descriptor of the file that the process
// opened is closed. Asked from a process of its own, which takes no lock.
QString LockSeenByAnotherProgram()
{
    return InChild([] {
        const int fd = ::open(QFile::encodeName(SurveyDatabasePath()).constData(), O_RDONLY);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_GETLK, &lock) != 0)
            return QStringLiteral("cannot ask");
        return lock.l_type == F_UNLCK ? QStringLiteral("free") : QStringLiteral("locked");
    });
}

// A making ended after the new file was put in place and before its own hidden name was removed
// leaves the survey with two names; a start that finds it fills it (Survey, entries) and then
// removes the hidden name, and the survey's own name alone stays, with its entries, still held
// for the program alone. A journal of that name goes with it.
TEST_F(SurveyFile, AStartRemovesASecondNameOfTheSurveyThatAMakingLeft)
{
    struct Case
    {
        const char *name;
        // Leaves the survey with a second name (and the entries in it before the start).
        std::function<void(SurveyFile &)> leave;
        int entries;
    };
    const std::vector<Case> cases{
        {"a making killed between linking the file into place and removing its name",
         [](SurveyFile &) { MakingKilledAtTheLink(true); }, 0},
        {"a second name beside a survey with entries, and its journal",
         [](SurveyFile &test) {
             OpenSurveyDatabase();
             test.StoreEntries({"3000", "0800"});
             CloseSurveyStore();
             const QString second = QFileInfo(SurveyDatabasePath()).dir().filePath(".PostCodes.mdb-89abcdef");
             ASSERT_EQ(::link(QFile::encodeName(SurveyDatabasePath()).constData(),
                              QFile::encodeName(second).constData()),
                       0);
             QFile journal(second + "-journal");
             ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
             ASSERT_EQ(journal.write(QByteArray(512, '\0')), 512);
         },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : Listing(folder.path()))
            ASSERT_TRUE(QFile::remove(folder.filePath(name)));
        messages.clear();
        c.leave(*this);
        const QStringList left = Listing(folder.path());
        ASSERT_GE(left.size(), 2) << left.join(", ").toStdString();
        ASSERT_TRUE(left[0].startsWith(".PostCodes.mdb-")) << left.join(", ").toStdString();
        struct stat first = {}, survey = {};
        ASSERT_EQ(::stat(QFile::encodeName(folder.filePath(left[0])).constData(), &first), 0);
        ASSERT_EQ(::stat(QFile::encodeName(SurveyDatabasePath()).constData(), &survey), 0);
        ASSERT_EQ(first.st_ino, survey.st_ino) << "the hidden name is not the survey's";

        OpenSurveyDatabase();
        EXPECT_FALSE(Listing(folder.path()).join(' ').contains(".PostCodes.mdb-"))
            << Listing(folder.path()).join(", ").toStdString();
        EXPECT_EQ(LockSeenByAnotherProgram(), QString("locked"));
        // Removing the name was the program's own change to the file: the entry goes into the
        // file as held, not opened again as one that another program wrote.
        const platform::dao::Database *held = SurveyDatabase.get();
        StoreEntries({"4000"});
        EXPECT_EQ(SurveyDatabase.get(), held);
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        EXPECT_EQ(SurveyRows().size(), static_cast<size_t>(c.entries + 1));
        EXPECT_EQ(Listing(folder.path()), QStringList{"PostCodes.mdb"});
    }
}

// A copy that makes a new survey removes its own hidden name for it just after it has put the
// file in place. Another copy's start may open the file in between and hold it: the name going
// then is the making's, not another program's write, and the start fills the file as it holds it.
TEST_F(SurveyFile, AStartBeforeTheMakingRemovedItsOwnNameIsNotTakenForAnotherProgramsWrite)
{
    MakingKilledAtTheLink(true);
    const QStringList left = Listing(folder.path());
    ASSERT_EQ(left.size(), 2) << left.join(", ").toStdString();
    const QByteArray second = QFile::encodeName(folder.filePath(left[0]));
    // The status's times move on only every few milliseconds on many machines: the name's going
    // must change them.
    ASSERT_TRUE(FileSystemsClockPast(SurveyDatabasePath())) << "the file system's clock stood still";
    SurveyDatabase = Database::Open(SurveyDatabasePath(), platform::dao::dbOpenExclusive);
    // The making goes on, as a copy held up between its two steps does (the name may be gone).
    ::unlink(second.constData());
    const Database *held = SurveyDatabase.get();
    try {
        OpenSurveyTable();
    } catch (const platform::dao::Error &error) {
        FAIL() << error.message().toStdString();
    }
    StoreEntries({"4000"});
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_EQ(SurveyDatabase.get(), held);
    EXPECT_EQ(LockSeenByAnotherProgram(), QString("locked"));
    EXPECT_EQ(SurveyRows().size(), 1u);
    EXPECT_EQ(Listing(folder.path()), QStringList{"PostCodes.mdb"});
}

// A start that makes a new survey while another copy's start removes its hidden file, made and
// not yet held, as a leftover: the making goes on in a file made anew, and the survey is whole at
// its path, takes the entries, and leaves no hidden file behind.
TEST_F(SurveyFile, ANewFileRemovedByAnotherStartBeforeItIsHeldIsMadeAgain)
{
    {
        const NameRemovedBeforeHold removing;
        try {
            OpenSurveyDatabase();
        } catch (const StoreError &error) {
            FAIL() << error.text().toStdString();
        }
        ASSERT_EQ(removing.Removed(), 1) << "the making took no hold that the test could reach";
    }
    StoreEntries({"0800", "2000"});
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    CloseSurveyStore();
    EXPECT_EQ(Listing(folder.path()), QStringList{"PostCodes.mdb"});
    EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"),
              (std::vector<std::vector<QVariant>>{{"ok"}}));
    EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA application_id"),
              (std::vector<std::vector<QVariant>>{{qlonglong{1263752278}}}));
    EXPECT_EQ(SurveyRows().size(), 2u);
}

} // namespace
