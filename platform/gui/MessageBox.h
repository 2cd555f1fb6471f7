#pragma once

namespace platform {

// Installs the message box of the windowing platform, with its handling of the keys typed while
// a box that must be read comes up.
void InstallMessageBox();

} // namespace platform
