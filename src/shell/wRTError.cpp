/*
 * Builds the application-modal "Fatal Error" window that shows a runtime exception's report and
 * ends the program when it closes. The constructor places every child at fixed pixel positions,
 * routes both buttons' clicks through guarded, centres the window on the primary screen and shows
 * it without blocking the caller. ShowError composes the report into s and puts it in the
 * read-only field. Copy puts s on the clipboard, so it copies nothing until ShowError has run.
 * Quit closes the window, and closeEvent then runs the Quit callback.
 */
#include "shell/wRTError.h"

#include "preferences/PixelFont.h"
#include "records/Guarded.h"
#include "ringmarkx_version.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {

// Ends every line of the report, including the blank line after the header.
constexpr QLatin1Char EOL('\n');

// Coordinates are in the parent's client area; the window's fixed size keeps them valid.
void placeAt(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
}

}  // namespace

ErrorPictCanvas::ErrorPictCanvas(QWidget *parent)
    : QWidget(parent)
{
}

void ErrorPictCanvas::paintEvent(QPaintEvent *)
{
    // The icon's size comes from the style. Painting starts at the top-left, and any part beyond
    // the canvas's 52×51 is clipped.
    const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this);
    QPainter painter(this);
    // Rendering at the device pixel ratio keeps the icon sharp on high-DPI screens.
    painter.drawPixmap(0, 0, icon.pixmap(QSize(extent, extent), devicePixelRatioF()));
}

wRTError::wRTError(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , Quit([] { QCoreApplication::exit(0); })
{
    setWindowTitle(QStringLiteral("Fatal Error"));
    // All child geometries below assume this exact client size.
    setFixedSize(642, 323);
    setWindowModality(Qt::ApplicationModal);

    // Created in tab order.
    pbQuit = new QPushButton(QStringLiteral("Quit"), this);
    placeAt(pbQuit, 542, 283, 80, 20);
    // With neither button a default, pressing Enter in the window presses neither Quit nor Copy.
    pbQuit->setAutoDefault(false);
    pbQuit->setDefault(false);

    pbCopy = new QPushButton(QStringLiteral("Copy to Clipboard"), this);
    placeAt(pbCopy, 76, 283, 155, 20);
    pbCopy->setAutoDefault(false);
    pbCopy->setDefault(false);

    efErrorField = new QPlainTextEdit(this);
    placeAt(efErrorField, 76, 17, 546, 90);
    efErrorField->setReadOnly(true);
    efErrorField->setFont(pixelFont(12));
    efErrorField->setFrameShape(QFrame::NoFrame);
    efErrorField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    efErrorField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    efErrorField->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Forces white on black whatever the platform palette is, so the report stays readable under
    // dark themes.
    QPalette fieldColours = efErrorField->palette();
    fieldColours.setColor(QPalette::Base, Qt::white);
    fieldColours.setColor(QPalette::Text, Qt::black);
    efErrorField->setPalette(fieldColours);

    // The request text is set once here; ShowError changes only the field above it.
    stErrorMessage = new QLabel(RequestText(), this);
    placeAt(stErrorMessage, 76, 119, 546, 140);
    stErrorMessage->setTextFormat(Qt::PlainText);
    stErrorMessage->setWordWrap(true);
    stErrorMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stErrorMessage->setFont(pixelFont(12));
    QPalette labelColours = stErrorMessage->palette();
    labelColours.setColor(QPalette::WindowText, Qt::black);
    stErrorMessage->setPalette(labelColours);

    ErrorPict = new ErrorPictCanvas(this);
    placeAt(ErrorPict, 14, 17, 52, 51);

    // Keyboard focus cycles Quit, Copy, then the report field; the label and icon take no focus.
    setTabOrder(pbQuit, pbCopy);
    setTabOrder(pbCopy, efErrorField);

    connect(pbCopy, &QPushButton::clicked, this,
            [this] { guarded(u"wRTError:pbCopy_Action"_s, [this] { pbCopy_Action(); }); });
    connect(pbQuit, &QPushButton::clicked, this,
            [this] { guarded(u"wRTError:pbQuit_Action"_s, [this] { pbQuit_Action(); }); });

    // With no primary screen, the window keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area = rect();
        // Worked example: with an available area centred at (960, 520), the 642×323 rect's
        // top-left lands at (640, 359).
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
    // Showing is not exec, so the constructor returns at once and the event loop keeps running.
    show();
}

QString wRTError::RequestText()
{
    const QString address = QStringLiteral(RINGMARKX_SUPPORT_EMAIL);
    const QString gap = QStringLiteral("\n\n");
    return QStringLiteral("Please help us improve this program by sending this report to ") + address + gap
           + QStringLiteral("1. Push the \"Copy to Clipboard\" button to copy the text above to the clipboard.") + gap
           + QStringLiteral("2. Start a new email to ") + address + gap
           + QStringLiteral("3. In that email choose \"Paste\" to put the text into the email") + gap
           + QStringLiteral("Thanks for helping to improve the software.");
}

QString wRTError::VersionLine()
{
    return QStringLiteral("RingmarkX v ") + QStringLiteral(RINGMARKX_VERSION) + QStringLiteral(" (build ")
           + QStringLiteral(RINGMARKX_BUILD_NUMBER) + QLatin1Char(')');
}

void wRTError::ShowError(const QString &kindText, const QString &location, const RuntimeExceptionInfo &exception)
{
    // s is reassigned rather than appended to, so a second call replaces the earlier report.
    s = QStringLiteral("An unexpected error occured.") + EOL;
    s += QStringLiteral("Type:  [") + kindText + QLatin1Char(']') + EOL;
    s += QStringLiteral("Code:  [") + location + QLatin1Char(']') + EOL + EOL;
    // The version line, error number and message appear only when a stack is present.
    if (exception.stack.isEmpty()) {
        s += QStringLiteral("No Stack Dump Available") + EOL;
    } else {
        s += QStringLiteral("Start Stack Dump---") + EOL;
        s += VersionLine() + EOL;
        s += QStringLiteral("Error Number: ") + QString::number(exception.errorNumber) + EOL;
        s += QStringLiteral("Error Message: [") + exception.message + QLatin1Char(']') + EOL;
        // Frames are numbered from 0: a two-frame stack gives "[0] …" and "[1] …".
        for (qsizetype i = 0; i < exception.stack.size(); ++i)
            s += QLatin1Char('[') + QString::number(i) + QStringLiteral("] ") + exception.stack.at(i) + EOL;
        s += QStringLiteral("End Stack Dump---") + EOL;
    }
    efErrorField->setPlainText(s);
}

void wRTError::pbCopy_Action()
{
    // A null clipboard silently skips the copy.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(s);
}

void wRTError::pbQuit_Action()
{
    // close() raises closeEvent, which performs the quit.
    close();
}

void wRTError::closeEvent(QCloseEvent *event)
{
    event->accept();
    // An empty Quit leaves the window closed with the program still running; any close, not only
    // the button, calls Quit.
    if (Quit)
        Quit();
}
