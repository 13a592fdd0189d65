#include "shell/StandardEditing.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

namespace StandardEditing {

namespace {

QLineEdit *lineField(const QWidget *focus)
{
    if (auto *field = qobject_cast<QLineEdit *>(const_cast<QWidget *>(focus)))
        return field;
    if (const auto *combo = qobject_cast<const QComboBox *>(focus); combo && combo->isEditable())
        return combo->lineEdit();
    return nullptr;
}

// The formats alone: asking for the data would make the owner hand all of it over.
bool clipboardOffersText(bool richText)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    return data && (data->hasText() || (richText && data->hasHtml()));
}

bool canPaste(bool editable, PasteCheck pasteCheck, bool richText = false)
{
    return editable && (pasteCheck == PasteCheck::ControlOnly || clipboardOffersText(richText));
}

bool acceptsRichText(const QPlainTextEdit &)
{
    return false;
}

bool acceptsRichText(const QTextEdit &area)
{
    return area.acceptRichText();
}

// The area's own canPaste() would read the clipboard's text.
template <typename TextArea>
Available availableInArea(const TextArea &area, PasteCheck pasteCheck)
{
    const bool selection = area.textCursor().hasSelection();
    const bool editable = !area.isReadOnly();
    return {selection && editable, selection, canPaste(editable, pasteCheck, acceptsRichText(area)),
            selection && editable};
}

template <typename TextArea>
void removeSelection(TextArea &area)
{
    QTextCursor cursor = area.textCursor();
    cursor.removeSelectedText();
    area.setTextCursor(cursor);
}

}  // namespace

Available availableFor(const QWidget *focus, PasteCheck pasteCheck)
{
    if (!focus || !focus->isEnabled())
        return {};
    if (const QLineEdit *field = lineField(focus)) {
        const bool selection = field->hasSelectedText();
        const bool editable = !field->isReadOnly();
        const bool shown = field->echoMode() == QLineEdit::Normal;
        return {selection && editable && shown, selection && shown, canPaste(editable, pasteCheck),
                selection && editable};
    }
    if (const auto *area = qobject_cast<const QPlainTextEdit *>(focus))
        return availableInArea(*area, pasteCheck);
    if (const auto *area = qobject_cast<const QTextEdit *>(focus))
        return availableInArea(*area, pasteCheck);
    return {};
}

void cut(QWidget *focus)
{
    if (!availableFor(focus).cut)
        return;
    if (QLineEdit *field = lineField(focus))
        field->cut();
    else if (auto *area = qobject_cast<QPlainTextEdit *>(focus))
        area->cut();
    else if (auto *rich = qobject_cast<QTextEdit *>(focus))
        rich->cut();
}

void copy(QWidget *focus)
{
    if (!availableFor(focus).copy)
        return;
    if (QLineEdit *field = lineField(focus))
        field->copy();
    else if (auto *area = qobject_cast<QPlainTextEdit *>(focus))
        area->copy();
    else if (auto *rich = qobject_cast<QTextEdit *>(focus))
        rich->copy();
}

void paste(QWidget *focus)
{
    if (!availableFor(focus).paste)
        return;
    if (QLineEdit *field = lineField(focus))
        field->paste();
    else if (auto *area = qobject_cast<QPlainTextEdit *>(focus))
        area->paste();
    else if (auto *rich = qobject_cast<QTextEdit *>(focus))
        rich->paste();
}

void clear(QWidget *focus)
{
    if (!availableFor(focus).clear)
        return;
    if (QLineEdit *field = lineField(focus))
        field->del();
    else if (auto *area = qobject_cast<QPlainTextEdit *>(focus))
        removeSelection(*area);
    else if (auto *rich = qobject_cast<QTextEdit *>(focus))
        removeSelection(*rich);
}

}  // namespace StandardEditing
