/*
 * Builds the borderless splash and About window, a fixed 615 by 387 dialog showing splash.jpg from
 * the bundle's resource folder, or a picture drawn in code, with a click-through label on top.
 * instance() hands back the open window through a guarded pointer, which empties once the window
 * deletes itself on close. A single-shot timer ends the splash after `period` milliseconds unless
 * `abouting` is set. In About use only a mouse press ends it, and every ending goes through
 * done(), since reject() is emptied.
 */
#include "shell/aboutWin.h"

#include "shell/BundleResources.h"

#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

namespace kelvara {

namespace {

constexpr int kWidth = 615;
constexpr int kHeight = 387;

// The backdrop and its grey bottom row. Clicks are not taken here, so they reach the window.
class SplashCanvas : public QWidget {
public:
    SplashCanvas(QImage picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter g(this);
        // The picture is scaled to the whole canvas, so a splash.jpg of another size is stretched
        // to 615 by 387.
        g.drawImage(rect(), picture_);
        g.setPen(QColor(184, 184, 184));
        g.drawLine(0, height() - 1, width(), height() - 1);
    }

private:
    QImage picture_;
};

QImage drawSplash()
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    QPainter g(&picture);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0.0, QColor(28, 46, 78));
    sky.setColorAt(1.0, QColor(236, 238, 242));
    g.fillRect(picture.rect(), sky);
    // A stack of three slides, the program's subject.
    const QColor frames[] = {QColor(250, 250, 250), QColor(242, 242, 238), QColor(255, 255, 255)};
    for (int i = 0; i < 3; ++i) {
        g.save();
        // Each slide is drawn around its own centre: i=0 sits at (430,150) turned -12 degrees, i=1
        // at (448,162) turned -2, and i=2 at (466,174) turned 8. The later ones paint over the
        // earlier.
        g.translate(430 + i * 18, 150 + i * 12);
        g.rotate(-12 + i * 10);
        g.setPen(QPen(QColor(120, 120, 120), 1));
        g.setBrush(frames[i]);
        g.drawRect(-70, -52, 140, 104);
        QLinearGradient photo(0, -44, 0, 44);
        photo.setColorAt(0.0, QColor(90 + 40 * i, 150, 210 - 30 * i));
        photo.setColorAt(1.0, QColor(60, 110 + 20 * i, 70));
        // The photo starts 8 px inside the 140 by 104 frame at the top and sides, and leaves 16 px
        // below (36 against 52).
        g.fillRect(-62, -44, 124, 80, photo);
        g.restore();
    }
    QFont title;
    title.setPixelSize(64);
    title.setBold(true);
    g.setFont(title);
    g.setPen(Qt::white);
    g.drawText(QRect(36, 90, 330, 90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kelvara"));
    QFont line;
    line.setPixelSize(17);
    g.setFont(line);
    g.setPen(QColor(220, 228, 240));
    g.drawText(QRect(40, 176, 330, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Browse, view, convert"));
    return picture;
}

} // namespace

int aboutWin::period = 5000;
QPointer<aboutWin> aboutWin::current;

const QImage& aboutWin::splash()
{
    // The picture is made on the first call only and kept for the rest of the run.
    static const QImage picture = drawSplash();
    return picture;
}

QImage aboutWin::pictureIn(const QString& resourceFolder)
{
    QImageReader reader(QDir(resourceFolder).filePath(QStringLiteral("splash.jpg")));
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    // A missing or undecodable file reads as a null image.
    return picture.isNull() ? splash() : picture;
}

aboutWin* aboutWin::instance()
{
    // The pointer is null once the window has been deleted after closing, and then a fresh one is
    // made.
    if (!current)
        current = new aboutWin;
    return current;
}

aboutWin::aboutWin() : QDialog(nullptr, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("aboutWin"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);

    Canvas1 = new SplashCanvas(pictureIn(globals::bundleResourceFolder()), this);
    Canvas1->setGeometry(0, 0, kWidth, kHeight);
    StaticText1 = new QLabel(Canvas1);
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setText(QStringLiteral("Kelvara, for folders of photographs.\n"
                                        "Made with Qt, LibRaw, Exiv2 and LittleCMS."));
    QFont small = StaticText1->font();
    small.setPointSize(10);
    StaticText1->setFont(small);
    StaticText1->setGeometry(20, 346, 303, 27);
    // Clicks on the text pass through to the window's mousePressEvent.
    StaticText1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &aboutWin::Timer1_Action);
    // The period runs from construction, so a later change to `period` only affects windows made
    // afterwards.
    Timer1->start(period);
}

void aboutWin::Timer1_Action()
{
    // In About use the timeout does nothing, and the window waits for a click.
    if (!abouting)
        closeNow();
}

void aboutWin::mousePressEvent(QMouseEvent* event)
{
    // The guard keeps the base handler from running if closing destroyed the window.
    QPointer<aboutWin> self(this);
    if (abouting)
        closeNow();
    if (self)
        QDialog::mousePressEvent(event);
}

void aboutWin::closeNow()
{
    // reject() does nothing here, so the window ends through done(), which also ends the
    // splash's modal loop.
    done(QDialog::Rejected);
}

} // namespace kelvara
