#include "platform/gui/Notifiers.h"

#include "platform/gui/SortedComboBox.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <optional>

namespace platform {

namespace {

// The character code of a typed key, as the key-press notification reports it (see
// Notifiers.h); nullopt for a key that types no character.
std::optional<int> TypedCode(const QKeyEvent &key)
{
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return key.modifiers() & Qt::ControlModifier ? 10 : 13;
    case Qt::Key_Backspace:
        // With Ctrl, Alt or Meta it is one of the box's editing commands (deleting a word,
        // for one), which types nothing.
        if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return std::nullopt;
        return 8;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    // Delete edits the text but types no character, though some window systems give it the
    // text of the DEL character.
    case Qt::Key_Delete:
        return std::nullopt;
    default:
        if (key.text().size() != 1)
            return std::nullopt;
        return key.text().at(0).unicode();
    }
}

// Watches the key presses that the platform delivers to a control (the focus widget) and
// applies the handler's changes to the text box that the control edits: the box itself, or the
// edit field of an editable combo box, which keeps the focus and passes the keys on to its
// field by a direct call that no filter on the field sees.
class KeyPressFilter : public QObject
{
public:
    // passOver: keys that the control has used already and that are neither reported nor
    // applied.
    KeyPressFilter(QWidget *control, QLineEdit *edit, KeyPressHandler handler,
                   std::function<bool(const QKeyEvent &)> passOver = {})
        : QObject(control), control_(control), edit_(edit), handler_(std::move(handler)),
          passOver_(std::move(passOver))
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != control_ || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (passOver_ && passOver_(*key))
            return true;
        const std::optional<int> typedCode = TypedCode(*key);
        if (!typedCode)
            return false;
        int code = *typedCode;
        const int typed = code;
        handler_(code);
        if (code == 0 || typed == 13 || typed == 10)
            return true;
        if (code == typed)
            return false;
        if (code == 8) {
            edit_->backspace();
            return true;
        }
        edit_->insert(QString(QChar(code)));
        return true;
    }

private:
    QWidget *control_;
    QLineEdit *edit_;
    KeyPressHandler handler_;
    std::function<bool(const QKeyEvent &)> passOver_;
};

// Watches the key presses that the platform delivers to a button with the focus, but for the
// keys that press it (Space, Select), which it takes itself.
class ButtonKeyFilter : public QObject
{
public:
    ButtonKeyFilter(QAbstractButton *button, KeyPressHandler handler)
        : QObject(button), button_(button), handler_(std::move(handler))
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != button_ || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select)
            return false;
        const std::optional<int> typed = TypedCode(*key);
        if (!typed)
            return false;
        int code = *typed;
        handler_(code);
        return code == 0;
    }

private:
    QAbstractButton *button_;
    KeyPressHandler handler_;
};

// Runs a handler at every event of one type that reaches a control, and lets the event go on.
class EventNotifier : public QObject
{
public:
    EventNotifier(QWidget *w, QEvent::Type type, std::function<void()> handler)
        : QObject(w), type_(type), handler_(std::move(handler))
    {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type_)
            handler_();
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> handler_;
};

} // namespace

void OnKeyPress(QLineEdit *edit, KeyPressHandler handler)
{
    edit->installEventFilter(new KeyPressFilter(edit, edit, std::move(handler)));
}

void OnKeyPress(SortedComboBox *box, KeyPressHandler handler)
{
    box->installEventFilter(new KeyPressFilter(box, box->lineEdit(), std::move(handler),
                                               [box](const QKeyEvent &key) { return box->PickedBy(key); }));
}

void OnKeyPress(QAbstractButton *button, KeyPressHandler handler)
{
    button->installEventFilter(new ButtonKeyFilter(button, std::move(handler)));
}

void OnLostFocus(QWidget *w, std::function<void()> handler)
{
    w->installEventFilter(new EventNotifier(w, QEvent::FocusOut, std::move(handler)));
}

void OnClick(QWidget *w, std::function<void()> handler)
{
    w->installEventFilter(new EventNotifier(w, QEvent::MouseButtonRelease, std::move(handler)));
}

} // namespace platform
