#pragma once

// The about box: the application icon, the product name, the version, a one-line description and
// a credit line. A press on any of the three fixed text lines opens the product page in the
// user's web browser. Made once and kept for the run; closing it only hides it.
//
// Positions and sizes are in the window's content area: 300 × 293, not resizable.

#include <QList>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

// The canvas that paints a picture from its top-left corner as its backdrop; nothing without one.
class AboutIconCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit AboutIconCanvas(QWidget *parent = nullptr);

    QPixmap Backdrop() const { return mBackdrop; }
    void setBackdrop(const QPixmap &picture);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap mBackdrop;
};

class wAboutBox : public QWidget
{
    Q_OBJECT

public:
    // Creates the window centred on the main screen and shows it.
    explicit wAboutBox(QWidget *parent = nullptr);

    // The three fixed text lines, by index: 0 the description, 1 the credit line, 2 the product
    // name. Created in tab order: 1, 0, then (after the icon) 2.
    QList<QLabel *> stCommon;
    AboutIconCanvas *cIcon;  // its backdrop is the application icon, loaded once as the box opens
    QLabel *stVersion;

    // A press on element `index` of stCommon, at (x, y) in it: opens the product page, whichever
    // element and wherever. False: the label goes on with the press as it would.
    bool stCommon_MouseDown(int index, int x, int y);
    // Sets the version line: "Version " and the program's short version text.
    void stVersion_Open();

    // Opens an address in the user's web browser; by default QDesktopServices::openUrl. Tests
    // replace it.
    std::function<void(const QUrl &)> OpenURL;

    // The product page, a setting of the build.
    static QUrl ProductPageURL();
    // The application icon at 128 × 128: the program's own "128.png", else its window icon, else
    // the desktop theme's telephone; a null pixmap when none exists.
    static QPixmap LoadRingmarkIcon();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
