#pragma once

// The standard editing of the Edit menu's Cut, Copy, Paste and Clear on the text control that has
// the keyboard focus: a line field (also the one of an editable combo box), a plain text area or a
// rich text area. Any other control, or none, offers none of them.
//
// Cut and Copy need a selection, Cut, Paste and Clear an editable control, Paste text on the
// clipboard; Clear removes the selection without putting it on the clipboard. A field that hides
// what is typed (a password) offers neither Cut nor Copy, so its text never reaches the clipboard.
//
// The clipboard belongs to another program, which may be slow to answer or hold a great deal: it is
// asked only which formats it holds, never for its data, and only when the caller says so.

class QWidget;

namespace StandardEditing {

struct Available
{
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool clear = false;
};

// How Paste is judged.
enum class PasteCheck {
    Clipboard,    // the control takes text and the clipboard offers text (its formats are asked)
    ControlOnly,  // the control takes text; the clipboard is not asked (while the user types)
};

// What the commands can do now to `focus`; all false for null or a control that is not text.
Available availableFor(const QWidget *focus, PasteCheck pasteCheck = PasteCheck::Clipboard);

// Each does nothing when the command is not available for `focus` now (for Paste: the clipboard
// offers no text).
void cut(QWidget *focus);
void copy(QWidget *focus);
void paste(QWidget *focus);
void clear(QWidget *focus);

}  // namespace StandardEditing
