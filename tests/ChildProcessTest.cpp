// The child process that tests run work in (InChild): what it tells of a child that ends as it
// should, of one that does not end, of one that fails, and of one that gives much.
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

TEST(ChildProcess, TellsWhatBecameOfTheChild)
{
    const struct
    {
        const char *name;
        std::function<QString()> work;
        QString told;
    } cases[] = {
        {"ends with its word", [] { return QStringLiteral("stored"); }, "stored"},
        {"never ends",
         [] {
             ::pause();
             return QStringLiteral("ended");
         },
         "(the child never ended)"},
        {"ended by a signal",
         [] {
             ::kill(::getpid(), SIGKILL);
             return QStringLiteral("ended");
         },
         "(the child ended by signal 9)"},
        {"ends with a failing status",
         []() -> QString {
             std::fflush(nullptr);
             ::_exit(4);
         },
         "(the child ended with status 4)"},
        {"throws", []() -> QString { throw std::runtime_error("thrown"); },
         "(the child ended with status 4)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InChild(c.work, false, 2), c.told);
    }
}

// More than a pipe holds (64 KiB on Linux): the text is read as it is written, so the child ends.
TEST(ChildProcess, ReadsATextLongerThanAPipeHolds)
{
    const QString word(300 * 1024, QLatin1Char('w'));
    const QString said = InChild([&] { return word; }, false, 10);
    EXPECT_EQ(said.size(), word.size()) << said.left(80).toStdString();
    EXPECT_TRUE(said == word);
}
