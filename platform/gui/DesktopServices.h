#pragma once

namespace platform {

// Installs the message box and the desktop's "open" of the windowing platform.
void InstallDesktopServices();

} // namespace platform
