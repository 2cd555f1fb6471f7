#pragma once

#include <QString>

namespace platform {

// Installs the message box and the desktop's "open" of the windowing platform, once the
// application is made.
void InstallDesktopServices();

// Why the program, started with these arguments and its environment, would find no desktop to
// show its window on, in one line that names what to set; empty where it may go on. Looked at
// before the application is made: Qt's X11 platform, finding no display, ends the program with an
// abort and words that tell nothing of DISPLAY. Only where Qt would take the X11 platform alone.
// The display found is held open until InstallDesktopServices.
QString NoDesktop(int argc, char **argv);

} // namespace platform
