/*
 * Checks the about box. It checks each label's place, text, font and colour, the fixed window size
 * and flags, and that the icon is painted from the picture built into the program. It also checks
 * which presses open the product page through the box's OpenURL hook, and that the program keeps
 * one box and shows it again. A fresh TestState is made before each test and dropped after it. An
 * optional test saves the box as a PNG when an environment variable names a folder.
 */
#include "TestState.h"
#include "shell/App.h"
#include "shell/wAboutBox.h"

#include "ringmarkx_version.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

class TestAboutBox : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;

private slots:
    // Each test gets a fresh TestState and stops at once if it is not valid.
    void init() { QVERIFY(fixture.emplace().isValid()); }
    // Resetting the optional drops the state before the next init makes another.
    void cleanup() { fixture.reset(); }

    void layout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("underlined");
        QTest::addColumn<QColor>("colour");

        QTest::newRow("credit line") << u"stCommon1"_s << QRect(20, 253, 260, 20) << u"By the RingmarkX authors"_s << 10
                                     << false << true << QColor(0, 0, 255);
        QTest::newRow("description") << u"stCommon0"_s << QRect(20, 218, 260, 35)
                                     << u"Caller ID for your Linux desktop"_s << 11 << false << false
                                     << QColor(Qt::black);
        QTest::newRow("product name") << u"stCommon2"_s << QRect(28, 154, 245, 20) << u"Ringmark"_s << 14 << true
                                      << false << QColor(Qt::black);
        // The expected version text is built from the compiled-in version string, so this row
        // follows the build.
        QTest::newRow("version") << u"stVersion"_s << QRect(80, 186, 141, 20)
                                 << u"Version "_s + QStringLiteral(RINGMARKX_VERSION) << 10 << false << false
                                 << QColor(Qt::black);
    }
    void layout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, underlined);
        QFETCH(QColor, colour);

        wAboutBox box;
        // Waits until the box is shown on screen before reading its labels.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto *label = box.findChild<QLabel *>(control);
        QVERIFY(label);
        QCOMPARE(label->parentWidget(), &box);
        QCOMPARE(label->geometry(), geometry);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Only the horizontal bits are compared, so any vertical alignment passes.
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(label->font().pixelSize(), pixelSize);
        QCOMPARE(label->font().bold(), bold);
        QCOMPARE(label->font().underline(), underlined);
        QVERIFY(!label->font().italic());
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
        QVERIFY(label->isEnabled());
        // Only the description may wrap.
        QCOMPARE(label->wordWrap(), control == u"stCommon0"_s);
    }

    void window()
    {
        wAboutBox box;
        // No show() is called, so the box must show itself when constructed.
        QVERIFY(box.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.windowTitle(), QString());
        QCOMPARE(box.size(), QSize(300, 293));
        // Equal minimum and maximum sizes keep the box from being resized.
        QCOMPARE(box.minimumSize(), box.maximumSize());
        const Qt::WindowFlags flags = box.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(box.cIcon->geometry(), QRect(86, 14, 128, 128));
        QCOMPARE(box.cIcon->focusPolicy(), Qt::NoFocus);
        // The labels by index: description, credit line, product name.
        QCOMPARE(box.stCommon.size(), 3);
        QCOMPARE(box.stCommon[0]->objectName(), u"stCommon0"_s);
        QCOMPARE(box.stCommon[1]->objectName(), u"stCommon1"_s);
        QCOMPARE(box.stCommon[2]->objectName(), u"stCommon2"_s);
        // Centred on the main screen, give or take the window frame.
        const QPoint offCentre =
            box.frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        // 16 pixels of Manhattan distance allow for the frame; on failure the x,y offset is
        // printed.
        QVERIFY2(offCentre.manhattanLength() <= 16, qPrintable(u"%1,%2"_s.arg(offCentre.x()).arg(offCentre.y())));
        QCOMPARE(wAboutBox::ProductPageURL(), QUrl(QStringLiteral(RINGMARKX_PRODUCT_PAGE_URL)));
        QVERIFY(wAboutBox::ProductPageURL().isValid());
    }

    // The icon canvas shows the program's own icon, the 128 × 128 picture built into it, whatever
    // icon the desktop would offer.
    void iconIsTheProgramsIcon()
    {
        const QImage ours(u":/128.png"_s);
        QCOMPARE(ours.size(), QSize(128, 128));
        // A red icon is set as the application's icon before the box is built, so a box that took
        // the application's icon would fail the comparison.
        QPixmap red(32, 32);
        red.fill(Qt::red);
        QApplication::setWindowIcon(QIcon(red));
        wAboutBox box;
        // Cleared at once so later tests do not see the red icon.
        QApplication::setWindowIcon(QIcon());
        // The pixmap holds the picture premultiplied. The PNG is compared in that form: taking
        // premultiplied pixels back is rounded differently on some CPUs, premultiplying never is.
        const QImage shown = box.cIcon->Backdrop().toImage();
        QCOMPARE(shown, ours.convertToFormat(shown.format()));
        // An opaque pixel is painted as it is.
        QCOMPARE(ours.pixelColor(64, 64).alpha(), 255);
        // Checks what the widget paints, not only its stored pixmap, at an opaque centre pixel
        // where no blending can change the colour.
        QCOMPARE(box.cIcon->grab().toImage().pixelColor(64, 64), ours.pixelColor(64, 64));
    }

    // A press on any of the three text lines opens the product page, wherever it lands; the icon
    // and the version open nothing.
    void pressOpensTheProductPage_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("opens");
        QTest::newRow("product name") << u"stCommon2"_s << true;
        QTest::newRow("description") << u"stCommon0"_s << true;
        QTest::newRow("credit line") << u"stCommon1"_s << true;
        QTest::newRow("version") << u"stVersion"_s << false;
        QTest::newRow("icon") << u"cIcon"_s << false;
    }
    void pressOpensTheProductPage()
    {
        QFETCH(QString, control);
        QFETCH(bool, opens);
        wAboutBox box;
        QList<QUrl> opened;
        // Replacing OpenURL records each URL a press asks for.
        box.OpenURL = [&opened](const QUrl &url) { opened.append(url); };
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto *widget = box.findChild<QWidget *>(control);
        QVERIFY(widget);
        // Clicks near two opposite corners, so an opening control must record two URLs, showing
        // the whole control reacts and not just its middle.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() - 3, widget->height() - 3));
        const QList<QUrl> expected =
            opens ? QList<QUrl>{wAboutBox::ProductPageURL(), wAboutBox::ProductPageURL()} : QList<QUrl>{};
        QCOMPARE(opened, expected);
        // Opening the page must leave the box shown.
        QVERIFY(box.isVisible());
    }

    // The about item makes one box and keeps it: closed, the same box shows again.
    void oneAboutBox()
    {
        App::Program program;
        App::ShowAboutBox(program);
        // QPointer becomes null if the box is deleted, so the checks after close show it was only
        // hidden.
        QPointer<wAboutBox> first = program.wAboutBoxPTR;
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(first.data()));

        first->close();
        // Lets the close be handled before the box is checked.
        QCoreApplication::processEvents();
        QVERIFY(first);
        QVERIFY(!first->isVisible());

        App::ShowAboutBox(program);
        // The second call must show the same object again rather than build a new one.
        QCOMPARE(program.wAboutBoxPTR.data(), first.data());
        QVERIFY(first->isVisible());
        int boxes = 0;
        // Counts every top-level about box, ruling out a second one made beside the kept one.
        for (QWidget *widget : QApplication::topLevelWidgets())
            boxes += qobject_cast<wAboutBox *>(widget) ? 1 : 0;
        QCOMPARE(boxes, 1);
    }

    // With RINGMARKX_SCREENSHOTS set to a folder, shows the about box for a while and saves it as
    // a PNG file there.
    void screenshot()
    {
        const QString folder = qEnvironmentVariable("RINGMARKX_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("RINGMARKX_SCREENSHOTS not set");
        App::Program program;
        App::ShowAboutBox(program);
        QVERIFY(QTest::qWaitForWindowExposed(program.wAboutBoxPTR.data()));
        // Waits 200 ms plus any extra milliseconds from RINGMARKX_SCREENSHOT_WAIT, which counts as
        // 0 when unset.
        QTest::qWait(qEnvironmentVariableIntValue("RINGMARKX_SCREENSHOT_WAIT") + 200);
        QVERIFY(program.wAboutBoxPTR->grab().save(folder + u"/about.png"_s));
    }
};

// QTEST_MAIN creates a full QApplication, which these widget tests need.
QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
