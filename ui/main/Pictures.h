#pragma once

#include <QIcon>

// The program's own small pictures, drawn at run time.
namespace Pictures {

QIcon PostageStamp(); // the main window's icon: a perforated yellow frame around a profile
QIcon ReturnKey();    // the Enter button: a black return-key arrow pointing left
QIcon Magnifier();    // a magnifying glass over pages ruled in red
QIcon Printer();      // a printer with a sheet of paper
QIcon Tick();         // the report window's icon
QIcon LightBulb();    // the About window's icon
QIcon HelpBubble();   // the help window's icon: a speech bubble with a question mark

} // namespace Pictures
