// Where the window opens: within the screen's free area at any scale.

#include "app/application.h"
#include "fakes/fixedpowersock.h"
#include "window/main.h"

#include <QScreen>
#include <QStyle>
#include <QTest>

#include <memory>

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

} // namespace

class TestWindowPlace : public QObject {
    Q_OBJECT

private slots:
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
};

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
    TestWindowPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplace.moc"
