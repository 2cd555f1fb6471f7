#pragma once

#include <QString>

class QWidget;

// A text the program keeps with a control, its tag, and the state a magnifier button keeps in
// its tag and its hint.
namespace platform {

// A control's tag: a text the program keeps with it.
QString Tag(const QWidget *w);
void SetTag(QWidget *w, const QString &tag);

// A magnifier button keeps its state in its tag and hint: "0" and "Magnify" for normal type,
// "1" and "Shrink" for large type. Switches it to the other state and returns the type size
// that state asks for, 14 or 8.
unsigned char ToggleMagnifier(QWidget *button);

} // namespace platform
