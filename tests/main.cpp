#include <QApplication>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRect>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// The screen the windows are shown on, as left, top, width and height: one with room for every
// window at its largest, unless the test program is built for a screen of its own.
#ifndef KESTROVA_TEST_SCREEN
#define KESTROVA_TEST_SCREEN 0, 0, 1280, 1024
#endif

int main(int argc, char **argv)
{
    // Window tests run without a display, on the offscreen platform, which takes its screen from
    // a configuration file; another platform asked for by name is left as it is.
    QTemporaryFile screens;
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        const QRect screen(KESTROVA_TEST_SCREEN);
        const QJsonObject configuration{{"screens", QJsonArray{QJsonObject{{"name", "Kestrova"},
                                                                           {"x", screen.x()},
                                                                           {"y", screen.y()},
                                                                           {"width", screen.width()},
                                                                           {"height", screen.height()},
                                                                           {"logicalDpi", 96},
                                                                           {"logicalBaseDpi", 96},
                                                                           {"dpr", 1}}}}};
        if (!screens.open() || screens.write(QJsonDocument(configuration).toJson()) < 0 || !screens.flush()) {
            std::fprintf(stderr, "cannot write the offscreen platform's screen to a temporary file\n");
            return 1;
        }
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.fileName()).toLocal8Bit().constData(),
               1);
    }
#ifdef KESTROVA_TEST_SCALE_FACTOR
    // The program's pixels to the screen's, as the desktop may set them.
    setenv("QT_SCALE_FACTOR", KESTROVA_TEST_SCALE_FACTOR, 1);
#endif
    // Dates read the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
