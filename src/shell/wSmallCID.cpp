/*
 * Builds a small always-on-top tool window with three centred plain-text lines and an up/down
 * arrow control. The labels are created empty and filled by other code. The arrows step the
 * selected row of the call list set by setCallList, staying within the list's bounds. A close
 * request only hides the window unless the program is quitting; closeEvent decides this through
 * Event_CancelClose, run under guarded.
 */
#include "shell/wSmallCID.h"

#include "preferences/PixelFont.h"
#include "processing/CallListModel.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "shell/UpDownArrows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QScreen>

namespace {

// The three labels sit at x 10, each 170 wide and 14 high; tops of 6, 26 and 46 space them 20
// apart inside the 64-high window.
QLabel *makeLabel(QWidget *parent, int top)
{
    auto *label = new QLabel(parent);
    label->setGeometry(10, top, 170, 14);
    label->setFont(pixelFont(11));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

}  // namespace

wSmallCID::wSmallCID(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setWindowTitle(QStringLiteral("CID Info"));
    setFixedSize(213, 64);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    // Without auto-fill, the white Window colour set above would not be painted.
    setAutoFillBackground(true);

    stName = makeLabel(this, 6);
    StNumber = makeLabel(this, 26);
    stDate = makeLabel(this, 46);
    laChangeCall = new UpDownArrows(this);
    // Placed right of the labels, which end at x 180.
    laChangeCall->setGeometry(192, 20, 13, 23);
    connect(laChangeCall, &UpDownArrows::Up, this,
            [this] { guarded(QStringLiteral("wSmallCID:laChangeCall_Up"), [this] { laChangeCall_Up(); }); });
    connect(laChangeCall, &UpDownArrows::Down, this,
            [this] { guarded(QStringLiteral("wSmallCID:laChangeCall_Down"), [this] { laChangeCall_Down(); }); });

    // First placement: centred on the main screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void wSmallCID::setCallList(CallListModel *list)
{
    // The QPointer makes a destroyed model read as null, so the arrows then do nothing.
    mList = list;
}

void wSmallCID::laChangeCall_Up()
{
    if (!mList)
        return;
    const int i = mList->selectedRow() - 1;
    // From row 0, i is -1 and nothing changes; with no selection it is below zero too.
    if (i < 0)
        return;
    mList->setSelectedRow(i);
}

void wSmallCID::laChangeCall_Down()
{
    if (!mList)
        return;
    const int i = mList->selectedRow() + 1;
    // With 5 rows and row 4 selected, i is 5 and nothing changes; an empty list never moves.
    if (i > mList->rowCount() - 1)
        return;
    mList->setSelectedRow(i);
}

bool wSmallCID::Event_CancelClose()
{
    // During quit, the close is allowed so the window really goes away.
    if (Globals::state().IsQuitting)
        return false;
    hide();
    return true;
}

void wSmallCID::closeEvent(QCloseEvent *event)
{
    // A true result refuses the close; false lets it proceed.
    if (guarded(QStringLiteral("wSmallCID:Event_CancelClose"), [this] { return Event_CancelClose(); }))
        event->ignore();
    else
        event->accept();
}
