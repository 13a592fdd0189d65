#pragma once

#include <QPointer>
#include <QWidget>

class CallListModel;
class QLabel;
class UpDownArrows;

// The mini window "CID Info": a small window floating above all others that shows one call's
// name, number and date in three lines. Its arrows step the selection of the call list, whose
// selection handler writes the lines. Closing it only hides it, unless the program quits.
class wSmallCID : public QWidget
{
    Q_OBJECT

public:
    explicit wSmallCID(QWidget *parent = nullptr);

    // The list the arrows step through (the main window's call list); none: they do nothing.
    void setCallList(CallListModel *list);

    QLabel *stName;
    QLabel *StNumber;
    QLabel *stDate;
    UpDownArrows *laChangeCall;

    // Up selects the row above the selected one (a newer call), down the row below it; with no
    // row selected, down selects the top row. At either end nothing happens.
    void laChangeCall_Up();
    void laChangeCall_Down();

    // The close request: true refuses the close (and hides the window) unless the program quits.
    bool Event_CancelClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<CallListModel> mList;
};
