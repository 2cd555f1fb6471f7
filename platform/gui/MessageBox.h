#pragma once

namespace platform {

// Installs the message box of the windowing platform, with its handling of the keys typed while
// a box that must be read comes up.
void InstallMessageBox();

// Tells the clerk that the keys typed while the program was held up, for a window that closed
// before the program read them, went to no window, none taking the focus since: a box of the
// program's own, which takes those keys as the keys already read as it comes up.
void TellKeysNotTaken();

} // namespace platform
