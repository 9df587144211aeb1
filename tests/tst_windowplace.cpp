// Where the window opens: within the screen's free area at any scale, and
// beside the program's other windows, each in a process of its own.

#include "app/application.h"
#include "fakes/fixedpowersock.h"
#include "ownruntimefolder.h"
#include "window/main.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The title bar and borders around the window: the platform's, or where it
// adds none, the style's.
QMargins frameMarginsOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry(), inside = window.geometry();
    if (frame != inside)
        return {inside.left() - frame.left(), inside.top() - frame.top(),
                frame.right() - inside.right(), frame.bottom() - inside.bottom()};
    const int border =
        window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return {border, title + border, border, border};
}

// The window's frame, which stands where the window does (QWidget::pos()).
QRect frameOf(const QWidget& window)
{
    return {window.pos(), window.size().grownBy(frameMarginsOf(window))};
}

QString text(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// What a window in another process says of itself.
struct Opened {
    QRect frame;
    int titleBar = 0;
    QRect available;
};

// The window as the program opens it; in another process, it says where it
// stands (frame, title bar, the screen's free area), then stays open until
// its standard input ends, for a minute at most.
int openWindow()
{
    TForm1 form(std::make_unique<FixedPowersock>("192.168.1.20"));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was not shown within 5 s\n");
        return 1;
    }
    const QRect frame = frameOf(form);
    const QRect available = form.screen()->availableGeometry();
    std::printf("%d %d %d %d %d %d %d %d %d\n", frame.x(), frame.y(), frame.width(), frame.height(),
                frameMarginsOf(form).top(), available.x(), available.y(), available.width(),
                available.height());
    std::fflush(stdout);
    std::thread([] {
        while (std::getchar() != EOF) {
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
    QTimer::singleShot(std::chrono::minutes(1), qApp, &QCoreApplication::quit);
    return QApplication::exec();
}

} // namespace

class TestWindowPlace : public QObject {
    Q_OBJECT

    OwnRuntimeFolder runtime;
    std::vector<std::unique_ptr<QProcess>> windows;

    // Opens one more window in a process of its own and reads where it stands.
    Opened openAnother()
    {
        auto& window = windows.emplace_back(std::make_unique<QProcess>());
        window->setProgram(QCoreApplication::applicationFilePath());
        window->setArguments({QStringLiteral("--open-window")});
        window->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window->start();
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        while (!window->canReadLine() && window->state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            window->waitForReadyRead(100);
        const QList<QByteArray> words = window->readLine().simplified().split(' ');
        Opened opened;
        if (words.size() != 9)
            return opened;
        const auto number = [&](int at) { return words[at].toInt(); };
        opened.frame = QRect(number(0), number(1), number(2), number(3));
        opened.titleBar = number(4);
        opened.available = QRect(number(5), number(6), number(7), number(8));
        return opened;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(runtime.isValid(), "could not make a runtime folder of the test's own");
    }

    // Where it fits, the window has the size it was drawn at; where it does
    // not, it is as large as the free area allows, yet no smaller than its
    // controls need; and it stands inside the area, frame included.
    void wholeWithinTheScreen()
    {
        TForm1 form(std::make_unique<FixedPowersock>("192.168.1.20"));
        form.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&form), "the window was not shown within 5 s");
        const QRect available = form.screen()->availableGeometry();
        const QRect frame = frameOf(form);
        qInfo("scale %g: the window %s, with its frame %s, on a free area %s",
              form.devicePixelRatioF(), qPrintable(text(form.geometry())), qPrintable(text(frame)),
              qPrintable(text(available)));
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("the window with its frame stands at %1, outside the "
                                           "screen's free area %2")
                                .arg(text(frame), text(available))));
        const QSize aroundIt = frame.size() - form.size();
        const QSize room = available.size() - aroundIt;
        const QSize expected = QSize(552, 216).boundedTo(room).expandedTo(form.minimumSize());
        QCOMPARE(form.size(), expected);
    }

    // A window opened later leaves the earlier ones in view: one title
    // bar's height down and right of the last, where the screen has room,
    // and never all over one; and each stands inside the screen's free area.
    void laterWindowsLeaveTheOthersInView()
    {
        std::vector<Opened> opened;
        for (int number = 1; number <= 3; ++number) {
            opened.push_back(openAnother());
            const Opened& window = opened.back();
            QVERIFY2(!window.frame.isNull(),
                     qPrintable(QStringLiteral("window %1 did not say within 30 s where it opened")
                                    .arg(number)));
            qInfo("window %d: its frame %s, title bar %d, on a free area %s", number,
                  qPrintable(text(window.frame)), window.titleBar,
                  qPrintable(text(window.available)));
            QVERIFY2(window.available.contains(window.frame),
                     qPrintable(QStringLiteral("window %1 stands at %2, outside the screen's free "
                                               "area %3")
                                    .arg(number)
                                    .arg(text(window.frame), text(window.available))));
        }
        for (std::size_t earlier = 0; earlier < opened.size(); ++earlier) {
            QRegion seen(opened[earlier].frame);
            for (std::size_t later = earlier + 1; later < opened.size(); ++later)
                seen -= opened[later].frame;
            QVERIFY2(!seen.isEmpty(),
                     qPrintable(QStringLiteral("window %1 at %2 is hidden under the windows "
                                               "opened after it")
                                    .arg(earlier + 1)
                                    .arg(text(opened[earlier].frame))));
        }
        const QRect stepped = opened[0].frame.translated(opened[1].titleBar, opened[1].titleBar);
        if (opened[0].available.contains(stepped))
            QCOMPARE(opened[1].frame, stepped);
    }

    // No window a test opened outlives it.
    void cleanup()
    {
        for (const auto& window : windows) {
            window->closeWriteChannel();
            if (!window->waitForFinished(10000)) {
                qWarning("a window's process did not end within 10 s of its input; killed");
                window->kill();
                window->waitForFinished(5000);
            }
        }
        windows.clear();
    }
};

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
    if (argc > 1 && qstrcmp(argv[1], "--open-window") == 0)
        return openWindow();
    TestWindowPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplace.moc"
