#include "shell/wCIDMessages.h"

#include "records/Guarded.h"
#include "shell/Menu.h"
#include "sources/MessageHistory.h"

#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <iterator>

using namespace Qt::StringLiterals;

namespace {

constexpr int contentWidth = 475;
constexpr int contentHeight = 260;
constexpr int maximumContentSize = 32000;

// The text area sits 20 from the left and right edges and 14 from the top; the button 20 from the
// left and bottom edges, 12 below the text area.
constexpr QMargins contentMargins(20, 14, 20, 20);
constexpr int gapAboveButton = 12;
constexpr QSize buttonSize(80, 20);

// What follows every message: a blank line between messages.
const QString messageEnd = u"\n\n"_s;

}  // namespace

wCIDMessages::wCIDMessages(const QString &title, MessageHistory &messages, const Menu *menu, QWidget *parent)
    : QMainWindow(parent)
    , mContent(new QWidget(this))
    , mMessages(&messages)
{
    setWindowTitle(title);
    mContent->setMinimumSize(contentWidth, contentHeight);
    mContent->setMaximumSize(maximumContentSize, maximumContentSize);
    setCentralWidget(mContent);

    efMessages = new QPlainTextEdit(mContent);
    efMessages->setObjectName(u"efMessages"_s);
    efMessages->setReadOnly(true);
    // Read-only still lets the user select with the mouse and the keys, and copy.
    efMessages->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    efMessages->setTabChangesFocus(true);
    efMessages->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    efMessages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    efMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    efMessages->setFrameShape(QFrame::StyledPanel);
    // A history that is cleared only by the user would otherwise grow an undo stack without end.
    efMessages->document()->setUndoRedoEnabled(false);
    QPalette palette = efMessages->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    // The selection disappears while the window is not the active one.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    efMessages->setPalette(palette);

    pbClear = new QPushButton(u"Clear"_s, mContent);
    pbClear->setObjectName(u"pbClear"_s);
    pbClear->setFixedSize(buttonSize);
    pbClear->setAutoDefault(false);
    pbClear->setDefault(false);

    auto *layout = new QVBoxLayout(mContent);
    layout->setContentsMargins(contentMargins);
    layout->setSpacing(gapAboveButton);
    layout->addWidget(efMessages, 1);
    layout->addWidget(pbClear, 0, Qt::AlignLeft);
    setTabOrder(efMessages, pbClear);
    int menuHeight = 0;
    if (menu) {
        menu->addTo(menuBar());
        menuHeight = menuBar()->sizeHint().height();
    }
    resize(contentWidth, contentHeight + menuHeight);

    connect(pbClear, &QPushButton::clicked, this,
            [this] { guarded(u"wCIDMessages:pbClear_Action"_s, [this] { pbClear_Action(); }); });
    connect(&messages, &MessageHistory::appended, this, [this](const QString &message) {
        guarded(u"wCIDMessages:MessageAdded"_s, [this, &message] { MessageAdded(message); });
    });
    connect(&messages, &MessageHistory::cleared, this,
            [this] { guarded(u"wCIDMessages:Clear"_s, [this] { clearText(); }); });

    for (const QString &message : messages.messages())
        MessageAdded(message);
}

MessageHistory *wCIDMessages::MessagesToDisplay() const
{
    return mMessages;
}

void wCIDMessages::MessageAdded(const QString &message)
{
    QTextDocument *document = efMessages->document();
    // A cursor of its own, so that the user's selection stays where it is.
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    const int before = document->characterCount();
    end.insertText(message + messageEnd);
    mShownLengths.push_back(document->characterCount() - before);
    // The history drops its oldest messages past its cap; the text follows it.
    if (mMessages && std::ssize(mShownLengths) > mMessages->messages().size())
        dropOldest(std::ssize(mShownLengths) - mMessages->messages().size());
    scrollToEnd();
}

void wCIDMessages::dropOldest(qsizetype count)
{
    int length = 0;
    for (; count > 0 && !mShownLengths.empty(); --count) {
        length += mShownLengths.front();
        mShownLengths.pop_front();
    }
    QTextCursor start(efMessages->document());
    start.setPosition(length, QTextCursor::KeepAnchor);
    start.removeSelectedText();
}

void wCIDMessages::clearText()
{
    efMessages->clear();
    mShownLengths.clear();
}

void wCIDMessages::scrollToEnd()
{
    QScrollBar *bar = efMessages->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void wCIDMessages::pbClear_Action()
{
    clearText();
    if (mMessages)
        mMessages->clear();
}

bool wCIDMessages::_EditClear_Action()
{
    pbClear->click();
    return true;
}
