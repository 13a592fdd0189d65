#include "shell/UpDownArrows.h"

#include <QToolButton>

UpDownArrows::UpDownArrows(QWidget *parent)
    : QWidget(parent)
    , mUp(new QToolButton(this))
    , mDown(new QToolButton(this))
{
    setFocusPolicy(Qt::NoFocus);
    for (QToolButton *button : {mUp, mDown}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
    }
    mUp->setArrowType(Qt::UpArrow);
    mDown->setArrowType(Qt::DownArrow);
    connect(mUp, &QToolButton::clicked, this, &UpDownArrows::Up);
    connect(mDown, &QToolButton::clicked, this, &UpDownArrows::Down);
}

void UpDownArrows::resizeEvent(QResizeEvent *)
{
    // The upper half for up, the lower half for down; an odd pixel goes to the lower one.
    const int upHeight = height() / 2;
    mUp->setGeometry(0, 0, width(), upHeight);
    mDown->setGeometry(0, upHeight, width(), height() - upHeight);
}
