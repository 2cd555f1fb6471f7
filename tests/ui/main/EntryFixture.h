#pragma once

#include "QtPrinters.h"
#include "Waiting.h"
#include "WindowInput.h"
#include "platform/SortedList.h"
#include "store/StoreFixture.h"
#include "towns/LoadTowns.h"
#include "ui/main/About.h"
#include "ui/main/Entry.h"
#include "ui/main/Helper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

// A loaded main window in a program folder of its own, with the store fixture's fixed clock and
// record of the messages shown instead of message boxes. A test may replace how the About window
// is shown; the fixture puts the program's own way back.
class EntryFixture : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        clock = QDateTime(QDate(2026, 3, 15), QTime(10, 20, 30));
        ClearTowns();
        previousAbout = ShowAboutModal;
        entry = Entry::Instance();
        ASSERT_NE(entry, nullptr);
    }

    void TearDown() override
    {
        ShowAboutModal = previousAbout;
        Helper::Release();
        Entry::Release();
        entry = nullptr;
        ClearTowns();
        StoreFixture::TearDown();
    }

    // Shows the window and makes it the active one, as the clerk finds it.
    void ShowActive() { input::ShowActive(entry); }

    // Input as the platform delivers it (see WindowInput.h), to the main window.
    QWindow *Window() const { return entry->windowHandle(); }
    // A point of a control in the window's coordinates: its centre unless given.
    QPoint PointOf(const QWidget *control, std::optional<QPoint> at = {}) const
    {
        return control->mapTo(entry, at.value_or(control->rect().center()));
    }
    void Type(const QString &text) { input::Type(entry, text); }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { input::Key(entry, key, modifiers); }
    void Click(QWidget *control, std::optional<QPoint> at = {})
    {
        input::Click(control, at.value_or(control->rect().center()));
    }
    // A click into the suburb box's text, which gives the box the focus.
    void ClickSuburbBox()
    {
        Click(entry->TownList, entry->TownList->lineEdit()->geometry().center());
        ASSERT_TRUE(entry->TownList->hasFocus());
    }
    // A click on the suburb box's arrow, which opens its list.
    void ClickSuburbArrow()
    {
        const QRect field = entry->TownList->lineEdit()->geometry();
        Click(entry->TownList,
              QPoint((field.right() + entry->TownList->width()) / 2, entry->TownList->height() / 2));
    }

    // The postcodes stored so far, read from the file after the program lets go of it.
    std::vector<int> StoredCodes()
    {
        Entry::Release();
        entry = nullptr;
        std::vector<int> codes;
        for (const auto &[date, code] : SurveyRows())
            codes.push_back(code.toInt());
        return codes;
    }

    // Runs the program's event loop as main does, with the clerk's steps first, and returns the
    // status it ends with. When nothing has ended it after a while, the clerk closes the modal
    // window still up, as they would, and the loop ends with status 2. The while is long enough for
    // a machine loaded by the sanitizers and other tests, and well inside the test's time limit.
    static int RunProgram(const std::function<void()> &clerk)
    {
        QTimer never;
        never.setSingleShot(true);
        QObject::connect(&never, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
            QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(2); });
        });
        never.start(40000);
        QTimer::singleShot(0, qApp, clerk);
        return QApplication::exec();
    }

    // Waits, letting events run, until the message box up now takes the clerk's answer, as a box
    // that must be read does once the keyboard has been still for a moment; false when no box is
    // up, or it has gone or taken none within the wait.
    static bool AwaitAnswerableBox()
    {
        const QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return false;
        const QPointer<QAbstractButton> ok = box->button(QMessageBox::Ok);
        return QTest::qWaitFor([&] { return box && ok && ok->isEnabled(); }, WaitMilliseconds);
    }

    // Replaces the suburb list by a few rows of the test's own.
    void UseTowns(const std::vector<TownRow> &rows)
    {
        ClearTowns();
        LoadTownRows(rows.data(), rows.size());
    }

    Entry *entry = nullptr;
    std::function<void(About &)> previousAbout;
};
