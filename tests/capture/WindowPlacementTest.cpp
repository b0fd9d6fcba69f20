// Where a remembered window geometry is given back: on a present screen, with the title bar and the close
// button at the window's right end in reach, whatever screen the geometry was saved on.

#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

namespace {

QRect rectOf(const WindowGeometry &g)
{
    return QRect(g.x, g.y, g.width, g.height);
}

const QSize kAnySize(0, 0);
const QSize kNoLimit((1 << 24) - 1, (1 << 24) - 1);  // what QWindow takes as no maximum
// The main window: 1280 wide, 600 to 800 high.
const QSize kMainMin(1280, 600);
const QSize kMainMax(1280, 800);
// A frame as a window manager draws it: a title bar of 20 pixels, a border of 1, 4 more at the bottom.
const QMargins kFrame(1, 20, 1, 5);

} // namespace

class WindowPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void fittedLiesOnAPresentScreenWithItsTitleBarInReach_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QSize>("minSize");
        QTest::addColumn<QSize>("maxSize");
        QTest::addColumn<QRect>("expected");

        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("where it was, inside the screen")
            << QRect(100, 120, 800, 600) << QList<QRect>{fullHd} << kAnySize << kNoLimit << QRect(100, 120, 800, 600);
        QTest::newRow("at 0,0: the title bar comes down onto the screen")
            << QRect(0, 0, 1280, 800) << QList<QRect>{fullHd} << kAnySize << kNoLimit << QRect(1, 20, 1280, 800);
        QTest::newRow("below a panel at the top")
            << QRect(100, 10, 800, 600) << QList<QRect>{QRect(0, 30, 1920, 1050)} << kAnySize << kNoLimit
            << QRect(100, 50, 800, 600);
        QTest::newRow("past the right and bottom edges")
            << QRect(1500, 900, 800, 600) << QList<QRect>{fullHd} << kAnySize << kNoLimit
            << QRect(1119, 475, 800, 600);
        QTest::newRow("on a screen that is gone: onto the primary")
            << QRect(3000, 100, 800, 600) << QList<QRect>{fullHd} << kAnySize << kNoLimit
            << QRect(1119, 100, 800, 600);
        QTest::newRow("on the second screen: stays there")
            << QRect(2000, 100, 800, 600) << QList<QRect>{fullHd, QRect(1920, 0, 1280, 1024)} << kAnySize << kNoLimit
            << QRect(2000, 100, 800, 600);
        QTest::newRow("mostly on the second screen: wholly there")
            << QRect(1800, 100, 800, 600) << QList<QRect>{fullHd, QRect(1920, 0, 1280, 1024)} << kAnySize << kNoLimit
            << QRect(1921, 100, 800, 600);
        // Saved at 600,200 on a screen of 1920 x 1080, given back on one of 1280 x 800: the window cannot get
        // narrower, so its right end (and its close button) comes onto the screen; it gets as low as it fits.
        QTest::newRow("main window from a larger screen")
            << QRect(600, 200, 1280, 800) << QList<QRect>{QRect(0, 0, 1280, 800)} << kMainMin << kMainMax
            << QRect(-1, 20, 1280, 775);
        QTest::newRow("main window on a screen narrower than it")
            << QRect(1, 20, 1280, 800) << QList<QRect>{QRect(0, 0, 1024, 768)} << kMainMin << kMainMax
            << QRect(-257, 20, 1280, 743);
        QTest::newRow("main window on a screen lower than its least height")
            << QRect(1, 20, 1280, 800) << QList<QRect>{QRect(0, 0, 1280, 600)} << kMainMin << kMainMax
            << QRect(-1, 20, 1280, 600);
        QTest::newRow("waveform window from a larger screen: smaller")
            << QRect(300, 200, 1280, 800) << QList<QRect>{QRect(0, 0, 1024, 768)} << kAnySize << kNoLimit
            << QRect(1, 20, 1022, 743);
    }

    void fittedLiesOnAPresentScreenWithItsTitleBarInReach()
    {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QSize, minSize);
        QFETCH(QSize, maxSize);
        QFETCH(QRect, expected);
        const WindowGeometry g{saved.x(), saved.y(), saved.width(), saved.height()};
        const QRect placed = rectOf(WindowPlacement::fitted(g, screens, kFrame, minSize, maxSize));
        QCOMPARE(placed, expected);

        // Whatever the case: the title bar's whole height and its right end lie on one of the screens.
        const QRect titleBar(placed.left() - kFrame.left(), placed.top() - kFrame.top(),
                             placed.width() + kFrame.left() + kFrame.right(), kFrame.top());
        bool inReach = false;
        for (const QRect &screen : screens)
            inReach = inReach || (screen.contains(titleBar.topRight()) && screen.contains(titleBar.bottomRight())
                                  && titleBar.top() >= screen.top());
        QVERIFY2(inReach, "the title bar's right end lies on no screen");
    }

    // The real windows as start-up hands them over: a place remembered on another screen is given back on
    // the screen there is now (this test's one screen), the frame not known yet (the window not shown), so a
    // frame as large as any system draws is left room for.
    void rememberedPlaceIsGivenBackOnThePresentScreen()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QQuickWindow mainWindow;
        mainWindow.setMinimumSize(QSize(screen.width() + 100, 300));
        mainWindow.setMaximumSize(QSize(screen.width() + 100, 2000));
        QQuickWindow waveWindow;
        WindowPlacement placement;
        placement.setMainWindow(&mainWindow);
        placement.setWaveWindow(&waveWindow);
        placement.setMainGeometry(WindowGeometry{screen.right() - 50, 0, screen.width() + 100, 400});
        placement.setWaveGeometry(WindowGeometry{screen.right() + 500, -300, 1280, 800});
        placement.applyToWindows();

        const QMargins frame = WindowPlacement::kAssumedFrame;
        const QRect wave = waveWindow.geometry();
        QVERIFY2(screen.contains(wave.marginsAdded(frame)), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(wave.x())
                     .arg(wave.y()).arg(wave.width()).arg(wave.height())));
        const QRect main = mainWindow.geometry();
        QCOMPARE(main.width(), screen.width() + 100);  // it cannot be narrower
        QCOMPARE(main.right() + frame.right(), screen.right());
        QCOMPARE(main.top() - frame.top(), screen.top());
    }

    // Nothing remembered: a window that fits its screen is left where the system puts it; one larger than
    // its screen (1280 x 800 on a small one) is brought onto it as a remembered one would be.
    void aWindowLargerThanItsScreenIsBroughtOntoIt()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QMargins frame = WindowPlacement::kAssumedFrame;
        QQuickWindow fits;
        fits.setGeometry(QRect(0, 0, screen.width() - frame.left() - frame.right(), screen.height() / 2));
        QQuickWindow tooLarge;
        tooLarge.resize(screen.width() + 480, screen.height() + 200);
        WindowPlacement placement;
        placement.setMainWindow(&fits);
        placement.setWaveWindow(&tooLarge);
        placement.applyToWindows();
        QCOMPARE(fits.geometry(), QRect(0, 0, screen.width() - frame.left() - frame.right(), screen.height() / 2));
        QCOMPARE(tooLarge.geometry().marginsAdded(frame), screen);
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
