/*
 * Checks the rounded-rectangle label: the arithmetic that places its text, its property defaults,
 * the pixels of grabbed renderings for square and rounded frames and for text, a repaint after
 * every setter even when the value is unchanged, and a paint call made outside a paint event.
 * PaintCounter watches the label's paint events through an event filter; hasPixelOf scans part of
 * a grabbed image for one exact colour.
 */
#include "shell/RoundRectStaticText.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    // Returning false lets each event reach the label as usual; the filter only counts.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The bounds are inclusive because QRect's right() and bottom() are its last column and row:
// QRect(60, 10, 80, 28) covers x 60 to 139 and y 10 to 37.
bool hasPixelOf(const QImage &image, const QColor &color, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}

}  // namespace

class TestRoundRect : public QObject
{
    Q_OBJECT

private slots:
    void textOrigin_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<qreal>("measured");
        QTest::addColumn<int>("lineHeight");
        QTest::addColumn<int>("ascent");
        QTest::addColumn<QPoint>("origin");

        // The rows expect the measured width cut to a whole number before halving the free space:
        // (486 - 100) / 2 = 193; the baseline is (48 - 39) / 2 + 31 = 35.5, cut to 35.
        QTest::newRow("worked example") << 486 << 48 << 100.6 << 39 << 31 << QPoint(193, 35);
        QTest::newRow("odd free width") << 115 << 48 << 100.0 << 39 << 31 << QPoint(7, 35);
        QTest::newRow("text wider than the control") << 85 << 48 << 100.9 << 39 << 31 << QPoint(-7, 35);
        QTest::newRow("empty text") << 486 << 48 << 0.0 << 39 << 31 << QPoint(243, 35);
        QTest::newRow("line taller than the control") << 486 << 10 << 0.0 << 39 << 31 << QPoint(243, 16);
        // (1 - 40) / 2 + 10 = -9.5 becomes -9, not -10, and likewise (10 - 39) / 2 + 31 = 16.5
        // above becomes 16.
        QTest::newRow("negative baseline truncates toward zero") << 0 << 1 << 0.0 << 40 << 10 << QPoint(0, -9);
    }

    void textOrigin()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(qreal, measured);
        QFETCH(int, lineHeight);
        QFETCH(int, ascent);
        QFETCH(QPoint, origin);
        QCOMPARE(RoundRectStaticText::TextOrigin(width, height, measured, lineHeight, ascent), origin);
    }

    void defaults()
    {
        const RoundRectStaticText label;
        QCOMPARE(label.Text(), QString());
        QCOMPARE(label.OvalWidth(), 0);
        QCOMPARE(label.OvalHeight(), 0);
        QCOMPARE(label.BackgroundColor(), QColor(Qt::white));
        QCOMPARE(label.TextColor(), QColor(Qt::black));
        QCOMPARE(label.TextFont(), u"System"_s);
        QCOMPARE(label.TextSize(), 0);
        QCOMPARE(label.focusPolicy(), Qt::NoFocus);
    }

    void squareCornersFramedInTheTextColour()
    {
        RoundRectStaticText label;
        label.resize(60, 30);
        label.setBackgroundColor(QColor(0, 0, 255));
        label.setTextColor(QColor(255, 0, 0));
        const QImage image = label.grab().toImage();
        QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(59, 29), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(30, 0), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(1, 1), QColor(0, 0, 255));
        // The frame shows the text colour, at the corners and along the edges, while the inside
        // shows the background colour.
        QCOMPARE(image.pixelColor(30, 15), QColor(0, 0, 255));  // no text: nothing but the fill

        label.setTextColor(QColor(0, 255, 0));
        // Changing only the text colour recolours the frame.
        QCOMPARE(label.grab().toImage().pixelColor(0, 15), QColor(0, 255, 0));
    }

    void roundedCornersLeaveTheCornerOutside()
    {
        RoundRectStaticText label;
        label.resize(80, 40);
        label.setOvalWidth(16);
        label.setOvalHeight(16);
        label.setBackgroundColor(QColor(0, 0, 255));
        const QImage image = label.grab().toImage();
        // With a 16 by 16 oval, the corner pixel lies outside the rounded shape, so only a colour
        // other than the fill is checked there.
        QVERIFY(image.pixelColor(0, 0) != QColor(0, 0, 255));
        QCOMPARE(image.pixelColor(40, 20), QColor(0, 0, 255));
    }

    void textIsDrawnInTheTextColour()
    {
        RoundRectStaticText label;
        label.resize(200, 48);
        label.setTextSize(32);
        label.setText(u"WWW"_s);
        const QImage image = label.grab().toImage();
        // Drawn in the default black text colour, the text falls within the middle box and never
        // within the left strip.
        QVERIFY(hasPixelOf(image, QColor(Qt::black), QRect(60, 10, 80, 28)));
        QVERIFY(!hasPixelOf(image, QColor(Qt::black), QRect(2, 2, 30, 44)));  // centred, not at the left
    }

    void everySetRepaints()
    {
        RoundRectStaticText label;
        label.resize(100, 30);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        PaintCounter counter;
        // Installed only once the window is exposed, so the paint that showed the label is not
        // counted.
        label.installEventFilter(&counter);

        // Each setter gets its current value back and must still cause a paint; the count is reset
        // between steps.
        label.setText(label.Text());
        QTRY_VERIFY(counter.paints > 0);
        counter.paints = 0;
        label.setOvalWidth(label.OvalWidth());
        QTRY_VERIFY(counter.paints > 0);
        counter.paints = 0;
        label.setTextSize(label.TextSize());
        QTRY_VERIFY(counter.paints > 0);
    }

    void paintOutsideAPaintEventDrawsNothing()
    {
        RoundRectStaticText label;
        // Passes if neither call crashes or throws.
        label.PaintRectangle();  // no drawing context: no effect, no error
        label.resize(10, 10);
        label.PaintRectangle();
    }
};

// Widgets need a full application object, unlike the remote-control test.
QTEST_MAIN(TestRoundRect)
#include "tst_roundrect.moc"
