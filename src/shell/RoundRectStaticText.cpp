#include "shell/RoundRectStaticText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

RoundRectStaticText::RoundRectStaticText(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void RoundRectStaticText::setText(const QString &text)
{
    mText = text;
    update();
}

void RoundRectStaticText::setOvalHeight(int height)
{
    mOvalHeight = height;
    update();
}

void RoundRectStaticText::setOvalWidth(int width)
{
    mOvalWidth = width;
    update();
}

void RoundRectStaticText::setBackgroundColor(const QColor &color)
{
    mBackgroundColor = color;
    update();
}

void RoundRectStaticText::setTextColor(const QColor &color)
{
    mTextColor = color;
    update();
}

void RoundRectStaticText::setTextFont(const QString &font)
{
    mTextFont = font;
    update();
}

void RoundRectStaticText::setTextSize(int size)
{
    mTextSize = size;
    update();
}

QPoint RoundRectStaticText::TextOrigin(int width, int height, qreal measuredTextWidth, int lineHeight, int ascent)
{
    const auto w = static_cast<long long>(measuredTextWidth);  // truncates toward zero
    const auto x = static_cast<int>((double(width) - double(w)) / 2.0);
    const auto y = static_cast<int>((double(height) - double(lineHeight)) / 2.0 + double(ascent));
    return {x, y};
}

QFont RoundRectStaticText::drawingFont() const
{
    QFont font = QApplication::font();
    if (mTextFont.compare(QLatin1String("System"), Qt::CaseInsensitive) != 0)
        font.setFamily(mTextFont);
    if (mTextSize > 0)
        font.setPixelSize(mTextSize);
    return font;
}

void RoundRectStaticText::PaintRectangle()
{
    if (!mPainter)
        return;
    QPainter &p = *mPainter;
    const int w = width();
    const int h = height();
    // The outline lies on the control's outermost pixels, like the fill.
    const QRectF shape(0.5, 0.5, w - 1.0, h - 1.0);
    const qreal rx = mOvalWidth / 2.0;
    const qreal ry = mOvalHeight / 2.0;

    p.setRenderHint(QPainter::Antialiasing, mOvalWidth > 0 && mOvalHeight > 0);
    p.setPen(Qt::NoPen);
    p.setBrush(mBackgroundColor);
    p.drawRoundedRect(shape, rx, ry);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(mTextColor, 1));
    p.drawRoundedRect(shape, rx, ry);

    const QFont font = drawingFont();
    p.setFont(font);
    const QFontMetrics metrics(font);
    const QPoint origin =
        TextOrigin(w, h, QFontMetricsF(font).horizontalAdvance(mText), metrics.height(), metrics.ascent());
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.drawText(origin, mText);
}

void RoundRectStaticText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    mPainter = &painter;
    PaintRectangle();
    mPainter = nullptr;
}
