#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

class QPainter;

// A display-only label drawn by hand: one line of text centred on a filled rectangle with
// rounded corners, outlined in the text colour. It takes no input and no focus.
class RoundRectStaticText : public QWidget
{
    Q_OBJECT

public:
    explicit RoundRectStaticText(QWidget *parent = nullptr);

    // Every setter stores the value as given and repaints the whole control, even when the
    // value has not changed.
    QString Text() const { return mText; }
    void setText(const QString &text);
    int OvalHeight() const { return mOvalHeight; }
    void setOvalHeight(int height);
    int OvalWidth() const { return mOvalWidth; }
    void setOvalWidth(int width);
    QColor BackgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const QColor &color);
    QColor TextColor() const { return mTextColor; }
    void setTextColor(const QColor &color);
    QString TextFont() const { return mTextFont; }
    void setTextFont(const QString &font);
    int TextSize() const { return mTextSize; }  // pixels; 0 = the desktop's default size
    void setTextSize(int size);

    // Draws the control into its drawing context, which exists only while the control is being
    // painted; called at any other moment it draws nothing.
    void PaintRectangle();

    // Where the text's baseline starts in a W x H control: the text's measured width (truncated),
    // centred; the line centred vertically and moved down by its ascent. Each result is truncated
    // toward zero.
    static QPoint TextOrigin(int width, int height, qreal measuredTextWidth, int lineHeight, int ascent);

    // The font the text is drawn with: "System" is the desktop's own font.
    QFont drawingFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mText;
    int mOvalWidth = 0;
    int mOvalHeight = 0;
    QColor mBackgroundColor = QColor(0xFF, 0xFF, 0xFF);
    QColor mTextColor = QColor(0, 0, 0);
    QString mTextFont = QStringLiteral("System");
    int mTextSize = 0;

    QPainter *mPainter = nullptr;  // set only while a paint event runs
};
