#include "shell/wAboutBox.h"

#include "preferences/PixelFont.h"
#include "records/Guarded.h"
#include "ringmarkx_version.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {

constexpr int contentWidth = 300;
constexpr int contentHeight = 293;
constexpr int iconExtent = 128;

QLabel *makeLabel(QWidget *parent, const QString &text, const QRect &geometry, int pixelSize, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    QFont font = pixelFont(pixelSize);
    font.setItalic(false);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

AboutIconCanvas::AboutIconCanvas(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void AboutIconCanvas::setBackdrop(const QPixmap &picture)
{
    mBackdrop = picture;
    update();
}

void AboutIconCanvas::paintEvent(QPaintEvent *)
{
    if (mBackdrop.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, mBackdrop);
}

wAboutBox::wAboutBox(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
    , stCommon(3, nullptr)
    , OpenURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setWindowTitle(QString());
    setFixedSize(contentWidth, contentHeight);

    // Created in tab order.
    QLabel *credit = makeLabel(this, u"By the RingmarkX authors"_s, {20, 253, 260, 20}, 10, QColor(0, 0, 255));
    credit->setObjectName(u"stCommon1"_s);
    QFont underlined = credit->font();
    underlined.setUnderline(true);
    credit->setFont(underlined);
    stCommon[1] = credit;

    QLabel *description = makeLabel(this, u"Caller ID for your Linux desktop"_s, {20, 218, 260, 35}, 11, Qt::black);
    description->setObjectName(u"stCommon0"_s);
    description->setWordWrap(true);
    stCommon[0] = description;

    cIcon = new AboutIconCanvas(this);
    cIcon->setObjectName(u"cIcon"_s);
    cIcon->setGeometry(86, 14, iconExtent, iconExtent);
    cIcon->setBackdrop(LoadRingmarkIcon());

    QLabel *product = makeLabel(this, u"Ringmark"_s, {28, 154, 245, 20}, 14, Qt::black);
    product->setObjectName(u"stCommon2"_s);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    stCommon[2] = product;

    stVersion = makeLabel(this, u"Label:"_s, {80, 186, 141, 20}, 10, Qt::black);
    stVersion->setObjectName(u"stVersion"_s);
    guarded(u"wAboutBox:stVersion_Open"_s, [this] { stVersion_Open(); });

    for (QLabel *label : std::as_const(stCommon))
        label->installEventFilter(this);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area = rect();
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
    show();
}

QUrl wAboutBox::ProductPageURL()
{
    return QUrl(QStringLiteral(RINGMARKX_PRODUCT_PAGE_URL));
}

QPixmap wAboutBox::LoadRingmarkIcon()
{
    static const QPixmap ours(u":/128.png"_s);
    if (ours.width() == iconExtent && ours.height() == iconExtent)
        return ours;
    QIcon source = QGuiApplication::windowIcon();
    if (source.isNull())
        source = QIcon::fromTheme(u"phone"_s);
    if (source.isNull())
        return {};
    // An icon without a picture this large is scaled up rather than left small in the corner.
    const QPixmap picture = source.pixmap(iconExtent, iconExtent);
    if (picture.width() == iconExtent && picture.height() == iconExtent)
        return picture;
    return picture.scaled(iconExtent, iconExtent, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool wAboutBox::stCommon_MouseDown(int, int, int)
{
    if (OpenURL)
        OpenURL(ProductPageURL());
    return false;
}

void wAboutBox::stVersion_Open()
{
    stVersion->setText(u"Version "_s + QStringLiteral(RINGMARKX_VERSION));
}

bool wAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto index = stCommon.indexOf(qobject_cast<QLabel *>(watched));
        if (index >= 0) {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            if (guarded(u"wAboutBox:stCommon_MouseDown"_s,
                        [this, index, at] { return stCommon_MouseDown(int(index), at.x(), at.y()); }))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
