/*
 * Builds the start window: a product picture painted in code, with texts and an optional progress
 * bar laid over its light lower band. The constructor paints the picture once through
 * ProductPicture and DrawLamp. It places the labels at fixed pixel offsets below kBandTop and
 * centres the window on the primary screen. SetProgress and the progress bar methods change the
 * widgets and repaint at once, since the host blocks the event loop while it starts. Escape closes
 * the window.
 */
#include "StartForm.h"

#include "support/QtApp.h"
#include "support/Translate.h"

#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QRadialGradient>
#include <QScreen>

namespace {

// The library carries no version resource on this platform; the build may hand one in.
#ifdef MAVO_CORE_VERSION
constexpr const char* kCoreVersion = MAVO_CORE_VERSION;
#else
// Empty when the build supplies no version, and then laBuild shows only the product text.
constexpr const char* kCoreVersion = "";
#endif

constexpr int kPictureWidth = 420;
constexpr int kPictureHeight = 260;
// Where the picture's light band for the texts begins.
constexpr int kBandTop = 168;
constexpr int kTextLeft = 18;
// The texts keep an 18-pixel margin on both sides: 420 - 36 = 384 pixels wide.
constexpr int kTextWidth = kPictureWidth - 2 * kTextLeft;

// A lit lamp gets a translucent halo of 2.2 times its 15-pixel radius, about 33 pixels. An unlit
// lamp uses its colour strongly darkened, so only the lit one stands out.
void DrawLamp(QPainter& APainter, QPointF ACentre, QColor AColor, bool AOn) {
    constexpr qreal radius = 15;
    if (AOn) {
        QRadialGradient glow(ACentre, radius * 2.2);
        QColor halo = AColor;
        halo.setAlpha(110);
        glow.setColorAt(0, halo);
        glow.setColorAt(1, Qt::transparent);
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(glow);
        APainter.drawEllipse(ACentre, radius * 2.2, radius * 2.2);
    }
    // The gradient centre sits 5 pixels up and left of the lamp's centre, which puts the highlight
    // on the upper left of the lens.
    QRadialGradient lens(ACentre - QPointF(radius / 3, radius / 3), radius * 1.4);
    const QColor base = AOn ? AColor : AColor.darker(420);
    lens.setColorAt(0, AOn ? base.lighter(160) : base.lighter(130));
    lens.setColorAt(1, base);
    APainter.setPen(QPen(QColor(10, 10, 10), 1.5));
    APainter.setBrush(lens);
    APainter.drawEllipse(ACentre, radius, radius);
}

// The product picture: a signal head showing green beside the product name, above a light band
// that carries the window's texts.
QPixmap ProductPicture() {
    QPixmap picture(kPictureWidth, kPictureHeight);
    picture.fill(QColor(244, 246, 248));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, kBandTop);
    sky.setColorAt(0, QColor(11, 42, 74));
    sky.setColorAt(1, QColor(21, 86, 116));
    p.fillRect(QRect(0, 0, kPictureWidth, kBandTop), sky);
    // An orange stripe in the 3 pixels just above the band, rows 165 to 167.
    p.fillRect(QRect(0, kBandTop - 3, kPictureWidth, 3), QColor(240, 160, 32));

    // Signal head with its mast.
    p.fillRect(QRectF(51, 148, 8, kBandTop - 151), QColor(40, 40, 40));
    QPainterPath housing;
    // The housing spans x 30 to 80, centred on 55 like the lamps. The lamps are 41 pixels apart,
    // at y 43, 84 and 125, and the mast below it reaches the stripe at 148 + 17 = 165.
    housing.addRoundedRect(QRectF(30, 18, 50, 132), 12, 12);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.setBrush(QColor(28, 28, 30));
    p.drawPath(housing);
    DrawLamp(p, QPointF(55, 43), QColor(230, 40, 40), false);
    DrawLamp(p, QPointF(55, 84), QColor(245, 175, 30), false);
    DrawLamp(p, QPointF(55, 125), QColor(46, 232, 106), true);

    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(36);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    // The title starts at x 104, to the right of the 80-pixel-wide housing.
    p.drawText(QRect(104, 40, kPictureWidth - 110, 46), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("MAVO+-VELX"));
    QFont subtitle(QStringLiteral("Sans Serif"));
    subtitle.setPixelSize(18);
    p.setFont(subtitle);
    p.setPen(QColor(169, 214, 245));
    p.drawText(QRect(106, 88, kPictureWidth - 110, 26), Qt::AlignLeft | Qt::AlignVCenter,
               support::QTr("für VISSIM"));
    return picture;
}

// Every text row is 18 pixels high at the common left edge and width. The colour goes through the
// palette because the label uses plain text without markup.
QLabel* TextLabel(QWidget* AParent, const char* AName, int ATop, QColor AColor) {
    auto* label = new QLabel(AParent);
    label->setObjectName(AName);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(kTextLeft, ATop, kTextWidth, 18);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AColor);
    label->setPalette(palette);
    return label;
}

} // namespace

std::string TFrmStart::CoreVersion() {
    return kCoreVersion;
}

TFrmStart::TFrmStart(QWidget* AOwner, bool AShowAsSplash)
    : QWidget(support::WithApplication(AOwner)), FShowAsSplash(AShowAsSplash) {
    // As splash it shows above everything, where it was placed, from the first show on.
    Qt::WindowFlags flags = Qt::SplashScreen | Qt::FramelessWindowHint;
    // Only a splash stays above other windows; otherwise the window is frameless but ordered
    // normally.
    if (AShowAsSplash) flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setWindowTitle(QStringLiteral("MAVO+-VELX"));

    auto* picture = new QLabel(this);
    picture->setObjectName("imgPicture");
    picture->setPixmap(ProductPicture());
    picture->setGeometry(0, 0, kPictureWidth, kPictureHeight);
    setFixedSize(kPictureWidth, kPictureHeight);

    // The rows below the band top at 168: build at 176, start text at 198, progress bar at 222 to
    // 232, and contact at 236, 24 pixels above the bottom.
    laBuild = TextLabel(this, "laBuild", kBandTop + 8, QColor(32, 32, 32));
    QFont bold = laBuild->font();
    bold.setBold(true);
    laBuild->setFont(bold);
    laBuild->setText(support::QTr("MAVO+-VELX für VISSIM  ") +
                     QString::fromStdString(CoreVersion()));

    laStart = TextLabel(this, "laStart", kBandTop + 30, QColor(32, 32, 32));
    laStart->setText(support::QTr("Bitte warten! Das Programm wird gestartet ..."));

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setTextVisible(false);
    pbProgress->setGeometry(kTextLeft, kBandTop + 54, kTextWidth, 10);
    // Hidden until ShowProgressBar is called.
    pbProgress->hide();

    laContact = TextLabel(this, "laContact", kPictureHeight - 24, QColor(128, 128, 128));
    laContact->setText(support::QTr("Kontakt: support@velx.invalid"));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// The share and update-only arguments are not used here: only the text changes.
void TFrmStart::SetProgress(const std::string& Msg, int /*Anteil*/, bool /*NurAnteilUpdate*/) {
    SetProgress(Msg);
}

std::string TFrmStart::StartLabel() const {
    return laStart->text().toStdString();
}

void TFrmStart::SetProgress(const std::string& AText) {
    laStart->setText(QString::fromStdString(AText));
    Repaint();
}

void TFrmStart::ShowProgressBar(int AMax, int APosition) {
    // The range runs from 0 to AMax, so APosition is read against AMax.
    pbProgress->setRange(0, AMax);
    pbProgress->setValue(APosition);
    pbProgress->show();
    Repaint();
}

void TFrmStart::SetProgressPosition(int APosition) {
    pbProgress->setValue(APosition);
    Repaint();
}

void TFrmStart::HideProgressBar() {
    pbProgress->hide();
    Repaint();
}

// repaint paints synchronously, unlike update, which would wait for the event loop. A hidden
// window is skipped.
void TFrmStart::Repaint() {
    // The host is busy starting the server: there is no event loop to paint later.
    if (isVisible()) repaint();
}

void TFrmStart::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window; all other keys keep the default handling.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
