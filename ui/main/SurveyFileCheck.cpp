// The main window's watch over the survey file after start: the check of the whole file, begun
// once the window is up, and the refusal of a file found damaged, by that check or by a store.
#include "ui/main/Entry.h"

#include "platform/Runtime.h"
#include "store/SurveyStore.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

using namespace platform;

void Entry::WatchSurveyFile()
{
    SurveyRefused = [this](const QString &why) { RefuseSurveyFile(why); };
    surveyCheck_ = new QTimer(this);
    surveyCheck_->setObjectName(QStringLiteral("SurveyCheck"));
    surveyCheck_->setInterval(50);
    connect(surveyCheck_, &QTimer::timeout, this, [this] { SurveyCheck_Timer(); });
    surveyCheck_->start();
}

void Entry::SurveyCheck_Timer()
{
    // The check begins at the first tick, once the window is up, so that it takes nothing from
    // the start; a store that comes before it checks the file itself.
    if (!surveyCheckStarted_) {
        surveyCheckStarted_ = true;
        StartSurveyCheck();
        return;
    }
    if (!SurveyCheckEnded())
        return;
    try {
        // A file opened in place of one that someone else wrote while the check read it is
        // checked in its turn: the watch goes on until that verdict is in.
        if (!RequireIntactSurvey())
            return;
    } catch (const StoreError &error) {
        surveyCheck_->stop();
        // A damaged file is refused. A file opened in that way that cannot be used, or a copy
        // still being made, is opened again at the next entry, and told with its cause then, as
        // any file put in place of the survey is.
        if (error.failure() == platform::dao::Failure::Damaged)
            RefuseSurveyFile(error.text());
        return;
    }
    surveyCheck_->stop();
}

void Entry::RefuseSurveyFile(const QString &why)
{
    if (refused_ || instance_ != this)
        return;
    refused_ = true;
    surveyCheck_->stop();
    MsgBox(why, vbCritical, QStringLiteral("Kestrova"), Answer::OnceTheKeyboardIsStill);
    // The refusal may come while any window of the program is open: inside the modal loop of
    // the About or report window or of a message box, or in a handler of this window, which is
    // still to return. So no window is deleted here. Every window goes out of sight, which ends
    // the loops of the modal ones and closes any open list or calendar, and every event loop is
    // told to return with status 1; main deletes the windows once the loops have returned, so
    // that no handler or loop on the way back finds its window gone.
    QList<QPointer<QWidget>> windows{this};
    for (QWidget *window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget> &window : windows)
        if (window && window->isVisible())
            window->hide();
    // With no loop running (the window driven directly) there is none to end, and the mark
    // would end the next loop to start at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(1);
}
