/*
 * Drives the real window, TForm1, with mouse, keyboard, clipboard and datagrams on UDP ports 67
 * and 68, and checks what an operator and a box would get. createForm() builds a form on a fixed
 * local address and, where given, an invented list of networks and an address check;
 * startService() then presses Start. ServerIP and NewIP are shared globals, so init() zeroes them
 * before a test and cleanup() destroys its form afterwards. Modal boxes hold up the click that
 * raised them, so helpers answer them while that click is still running. Outside a network of its
 * own the run stops in initTestCase().
 */
#include "addresstesting.h"
#include "app/application.h"
#include "bootp/reply.h"
#include "fakes/fixedpowersock.h"
#include "logviewtesting.h"
#include "longlog.h"
#include "net/firewallcheck.h"
#include "net/neighbourcheck.h"
#include "net/nmudp.h"
#include "ownnetwork.h"
#include "ownruntimefolder.h"
#include "window/addresscheck.h"
#include "window/formfont.h"
#include "window/guide.h"
#include "window/logview.h"
#include "window/main.h"
#include "window/messagelogstore.h"
#include "window/pictures.h"
#include "window/servicestatus.h"
#include "window/servingnotice.h"
#include "windowtesting.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUdpSocket>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// %1 is the piece of the address that is no number: "99.x.3.4" gives 'x'. fromUtf8() decodes the ü
// whatever the system's own encoding is.
const QString integerError = QString::fromUtf8("'%1' ist kein gültiger Integerwert.");

// What a second window of this user learns when it asks who serves; asked
// from another thread, so that this one can answer.
std::optional<qint64> askOtherWindow()
{
    // The launch policy is needed: a deferred call would run inside get() on this thread, and its
    // status would not become ready in the loop below.
    auto asked = std::async(std::launch::async, &ServingNotice::otherWindow);
    // A wait of zero only looks at the state; qWait() then runs the event loop for 10 ms, in which
    // the window of this thread can answer the question.
    while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(10);
    return asked.get();
}

// The loopback link's number, as each datagram's arrival names it.
int loopbackIndex()
{
    // Takes the first loopback interface that Qt lists. The index is the system's number for the
    // link, which differs between machines, so it is looked up and not written down.
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            return interface.index();
    }
    // Without a loopback link the result is 0, the value Qt itself uses for an unknown interface
    // index.
    return 0;
}

// The PC as the window is told of it: its loopback posing as an office's
// Wi-Fi, with a router, and, unless left out, a box's link that no datagram
// of the test can come by. The office's computers send from 127.0.0.1, an
// address that is not this PC's own there.
bootp::ServedLink::LookUp officeOnLoopback(bool withBoxLink)
{
    // The flag is captured by value, as the form calls the look-up long after this function has
    // returned.
    return [withBoxLink] {
        // The entry reads: interface index, name, the PC's address, prefix length 24, the router's
        // address, not a loopback, and routed. The real loopback index makes the test's datagrams
        // count as coming from "Wi-Fi".
        std::vector<Network> networks{{loopbackIndex(), "Wi-Fi", bootp::wordOf({127, 0, 0, 5}), 24,
                                       bootp::wordOf({127, 0, 0, 254}), false, true}};
        // Index 99 stands for a link that the test's datagrams do not arrive by, as they carry the
        // loopback's index.
        if (withBoxLink)
            networks.push_back({99, "eth1", bootp::wordOf({192, 168, 1, 20}), 24, 0, false});
        return networks;
    };
}

// A request of a box with the hardware address 02:00:00:00:00:07.
QByteArray boxRequest()
{
    // 300 bytes is the length of a plain BOOTP packet; what is not set below stays zero.
    QByteArray request(300, '\0');
    request[0] = 1; // BOOTREQUEST
    request[1] = 1; // Ethernet
    // The length of the hardware address, which for Ethernet is 6 bytes.
    request[2] = 6;
    // The client's hardware address begins at offset 28 of the packet, so bytes 28 to 33 read 02
    // 00 00 00 00 07. The constant boxHardware must stay equal to it.
    request[28] = 2;
    request[33] = 7;
    return request;
}

// The question's button of that caption, as the operator reads it.
QAbstractButton* buttonOf(QMessageBox& box, const QString& caption)
{
    // Captions carry an '&' for their shortcut key, which the operator does not see as a
    // character; it is removed from a copy of the text, so the button keeps its own. Without a
    // match the result is null, with a warning that names the caption.
    for (QAbstractButton* button : box.buttons()) {
        if (button->text().remove(u'&') == caption)
            return button;
    }
    qWarning("the question has no button \"%s\"", qPrintable(caption));
    return nullptr;
}

// Runs an action that raises the question, keeps what it asked, and answers
// it with a button (Yes: "Answer on this network", No: "Don't answer"),
// with Escape, or by closing it.
struct Question {
    // Stays false, with the other fields empty, when the action raised no question; tests use this
    // to prove that none was asked.
    bool shown = false;
    QString title, text;
    QStringList buttons;
    QString defaultButton;
    QString status; // the status line while it was open
};
enum class Answer { Yes, No, Escape, Close };
// The form is optional and serves to read the status line while the question is still open, since
// that text is replaced once the question is answered. The function returns after the action has
// ended.
Question answerQuestion(Answer answer, const std::function<void()>& action, TForm1* form = nullptr)
{
    Question seen;
    withMessageBox(
        [&](QMessageBox& box) {
            // Fills in the title and text and empties the other fields, which are set one by one
            // below.
            seen = {true, box.windowTitle(), box.text(), {}, {}, {}};
            for (QAbstractButton* button : box.buttons())
                seen.buttons.append(button->text());
            // A box need not have a default button; its caption then stays empty.
            if (box.defaultButton())
                seen.defaultButton = box.defaultButton()->text();
            if (form)
                seen.status = form->serviceStatus().text();
            switch (answer) {
            case Answer::Yes:
                // Pressed like an operator would, through the button itself, so that the box's own
                // handling of the click is part of what is tested.
                QTest::mouseClick(buttonOf(box, QStringLiteral("Answer on this network")),
                                  Qt::LeftButton);
                break;
            case Answer::No:
                QTest::mouseClick(buttonOf(box, QStringLiteral("Don't answer")), Qt::LeftButton);
                break;
            case Answer::Escape:
                QTest::keyClick(&box, Qt::Key_Escape);
                break;
            case Answer::Close:
                box.close();
                break;
            }
        },
        action);
    return seen;
}

// The box's link on the loopback, where a request of the test comes by it:
// a link without a router, with the PC at 127.0.0.5.
bootp::ServedLink::LookUp boxLinkOnLoopback()
{
    return [] {
        // The router's address and the flags keep their defaults, so a start on this link raises
        // no question about a router.
        return std::vector<Network>{{loopbackIndex(), "eth1", bootp::wordOf({127, 0, 0, 5}), 24}};
    };
}

const bootp::HardwareAddress printer{0x3c, 0x52, 0x82, 0xaa, 0xbb, 0xcc};
// The same six bytes that boxRequest() puts into its packet. If they differed, a box answering at
// its own address would look like another device.
const bootp::HardwareAddress boxHardware{0x02, 0x00, 0x00, 0x00, 0x00, 0x07};

// The neighbour table as a test sets it: who answers for each address.
struct Neighbours {
    // The lookup below is called by NeighbourCheck outside the test's own flow, while the test may
    // be changing the table, so both sides take this lock.
    std::mutex lock;
    // The key is an address as bootp::wordOf() makes it. An address that is missing, or has an
    // empty list, is one that nobody answers for.
    std::map<std::uint32_t, std::vector<bootp::HardwareAddress>> answering;
    int asked = 0;

    void set(TAddressBytes address, std::vector<bootp::HardwareAddress> macs)
    {
        const std::lock_guard held(lock);
        // Replaces what was set before for that address, so a test can change who answers in the
        // middle of its run.
        answering[bootp::wordOf(address)] = std::move(macs);
    }
    // Answers at once, looks for the box quickly.
    AddressCheck* check()
    {
        // The lookup keeps a pointer to this object. It must therefore live until the last probe
        // has ended, which is why the tests that use it wait for all probes before they return.
        auto* neighbours = new NeighbourCheck(
            [this](std::uint32_t address, int, std::chrono::milliseconds) {
                const std::lock_guard held(lock);
                ++asked;
                platform::Neighbour neighbour;
                const auto found = answering.find(address);
                // Both ways of having no owner, no entry at all and an empty list, give the same
                // state, NoAnswer.
                neighbour.state = found == answering.end() || found->second.empty()
                                      ? platform::Neighbour::State::NoAnswer
                                      : platform::Neighbour::State::Answers;
                if (found != answering.end())
                    neighbour.macs = found->second;
                return neighbour;
            },
            NeighbourCheck::Timing{std::chrono::milliseconds(100), std::chrono::milliseconds(0),
                                   4});
        return new AddressCheck(neighbours,
                                {std::chrono::milliseconds(50), std::chrono::milliseconds(150)});
    }
};

// Takes the files the window would open with the system's viewer.
class FileOpener : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by the name of a slot, so open() must remain a slot taking a QUrl. The
    // handler counts for the whole process, not for one window.
    FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Qt keeps a plain pointer to the handler, so it must be taken out before this object is gone.
    ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

// Needed for the data column of type Answer. It stands after the unnamed namespace is closed,
// because the macro specialises a template at global scope.
Q_DECLARE_METATYPE(Answer)

class TestWindow : public QObject {
    Q_OBJECT

    // Its serving notice is its own: a window that really serves is left alone.
    OwnRuntimeFolder runtime;
    // A flood's log, shown in the form's view; it outlives the form.
    LongLog floodLog;
    // Declared after floodLog on purpose: members are destroyed in reverse order, so the view that
    // points at that log goes before the log does.
    std::unique_ptr<TForm1> form;

    // An empty localIP makes the address query fail, as the failure tests need. Without networks
    // the window sees the links of the system it runs on. A failed check in here returns from this
    // helper alone: the failure is recorded, but the calling test goes on.
    void createForm(const std::string& localIP, bootp::ServedLink::LookUp networks = {},
                    AddressCheck* addressCheck = nullptr)
    {
        // The fake takes the place of the real address query; localAddress() reaches it again
        // through the form.
        form = std::make_unique<TForm1>(std::make_unique<FixedPowersock>(localIP),
                                        std::move(networks), addressCheck);
        form->show();
        QVERIFY2(QTest::qWaitForWindowExposed(form.get()),
                 "the window was not shown on the screen within 5 s");
    }

    // Lines "line 0", "line 1"... in the log, shown.
    void fillLog(int lines)
    {
        // The numbering starts at 0 and the row count is compared with this call's lines alone, so
        // the log has to be empty when this is called.
        for (int line = 0; line < lines; ++line)
            form->messageLog().append("line " + std::to_string(line));
        // The view takes new lines over a little later than the log gets them, so the count is
        // waited for.
        QTRY_COMPARE(form->ListBox1->rowCount(), std::uint64_t(lines));
    }

    static QString lines(int first, int last)
    {
        QStringList text;
        for (int line = first; line <= last; ++line)
            text << QStringLiteral("line %1").arg(line);
        return text.join(QLatin1Char('\n'));
    }

    // The log's context menu, opened by a right click on a row.
    QMenu* openLogMenu(int row)
    {
        QWidget* rows = form->ListBox1->viewport();
        // A row is 13 pixels high, and 5 more land inside it: row 4 is aimed at y 57. The row is
        // counted from the top of the view, so this fits a log that is not scrolled.
        const QPoint at(40, row * 13 + 5);
        // The event is sent straight to the viewport, with the global position as well, because a
        // menu is placed on the screen and not in the widget.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, rows->mapToGlobal(at));
        QApplication::sendEvent(rows, &click);
        QMenu* menu = nullptr;
        // The assignment inside the condition is meant: the lambda keeps the menu it found and
        // returns whether there was one. After 2 seconds without a menu the result is null, which
        // callers check.
        if (!QTest::qWaitFor(
                [&] { return menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                2000))
            qWarning("the log's context menu did not open within 2 s");
        return menu;
    }

    static void choose(QMenu* menu, const QString& caption)
    {
        // Clicks the entry where it is drawn instead of triggering the action, so the menu closes
        // as it would for an operator. QFAIL at the end leaves this helper alone; the test that
        // called it carries on with the failure recorded.
        for (QAction* action : menu->actions()) {
            if (action->text().remove(QLatin1Char('&')) == caption) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no menu item %1").arg(caption)));
    }

    // Empty when the status line matches the pattern within 2 s, and says it
    // drawn, whole or shortened with an ellipsis and then whole in its tip,
    // and whole where a screen reader reads it; else what is wrong. WHOLE:
    // it must fit unshortened.
    QByteArray statusShown(const QString& expected, bool whole = false)
    {
        // An empty result means that nothing is wrong. Callers keep the returned array in a
        // variable of their own, because QVERIFY2 takes a bare character pointer into it.
        ServiceStatus& status = form->serviceStatus();
        // The expected text is a regular expression, as the line carries the time of day and names
        // of this machine's links. match() finds it anywhere, so tests that mean the whole line
        // write ^ and $.
        if (!QTest::qWaitFor(
                [&] { return QRegularExpression(expected).match(status.text()).hasMatch(); }, 2000))
            return "the status line says \"" + status.text().toUtf8() + "\", not /" +
                   expected.toUtf8() + "/";
        QLabel* label = status.label();
        // The status keeps its whole text, the label the text it can fit. Where they are equal,
        // nothing was cut and the ellipsis rules below do not apply.
        if (label->text() != status.text()) {
            // A shortened text must end in U+2026, and what stands before that character must be
            // the beginning of the whole text, so a line cut in the middle or rewritten is
            // reported.
            QString drawn = label->text();
            if (whole || !drawn.endsWith(QChar(0x2026)) ||
                !status.text().startsWith(drawn.chopped(1)))
                return "the status line is shortened to \"" + label->text().toUtf8() + "\" at " +
                       QByteArray::number(form->width()) + " px";
            // The tip may hold several lines; one of them must be the status text exactly, not
            // merely contain it.
            if (!label->toolTip().split(u'\n').contains(status.text()))
                return "the shortened status line's tip is \"" + label->toolTip().toUtf8() + '"';
        }
        // Measures the text actually set on the label, so a line that was shortened too little, or
        // not at all, is caught here.
        if (QFontMetrics(label->font()).horizontalAdvance(label->text()) >
            label->contentsRect().width())
            return "the status line is wider than its label";
        // A screen reader gets the whole text even where the label shows a shortened one.
        if (QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name) != status.text())
            return "a screen reader does not read the status line";
        // Drawn: a pixel a character at least stands out from the ground.
        const QImage drawn = label->grab().toImage();
        // The top left pixel serves as the background, on the assumption that no letter reaches
        // into that corner.
        const int ground = drawn.pixelColor(0, 0).lightness();
        int inked = 0;
        // Counts the pixels whose lightness, on a scale of 0 to 255, is more than 100 away from
        // the background; pale edges of the letters do not count.
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += std::abs(drawn.pixelColor(x, y).lightness() - ground) > 100;
        // One such pixel per character is a low bar: a text of 60 characters needs 60. It tells
        // text that is there from a label left blank or drawn in the colour of its ground.
        if (inked < label->text().size())
            return "the status line's text is not drawn: " + QByteArray::number(inked) +
                   " pixels of ink";
        return {};
    }

    // The cast holds because createForm() always puts a FixedPowersock into the form. Call it
    // after createForm(), as it reaches through the form.
    FixedPowersock& localAddress() { return static_cast<FixedPowersock&>(*form->Powersock1); }

    void startService()
    {
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        // Compared at once, without waiting, so this helper suits a start whose address query has
        // no delay and which raises no box. Tests of the other cases press the button themselves.
        QCOMPARE(enabledStates(*form), serving);
    }

private slots:
    void initTestCase()
    {
        // The tests take ports 67 and 68 and send broadcasts, so they must not run on the
        // machine's real network. A failure in initTestCase() makes QTest leave out the test
        // functions.
        if (!inOwnNetwork())
            QFAIL(outsideOwnNetwork);
        QVERIFY2(runtime.isValid(), "could not make a runtime folder of the test's own");
    }

    void init()
    {
        // The window's code keeps both addresses outside the form, so a new form alone would not
        // clear what the previous test left in them.
        ServerIP = {0, 0, 0, 0};
        NewIP = {0, 0, 0, 0};
    }

    // QTest calls this after a failed test too, and after each data row. Destroying the form here
    // lets the next one take port 67.
    void cleanup() { form.reset(); }

    // The state before Start: the fields have their captions, the log is empty and no address is
    // handed out yet.
    void stateAfterCreation()
    {
        createForm("192.168.1.20");
        QCOMPARE(form->windowTitle(), QStringLiteral("zuk - BOOTP Server Tool"));
        QCOMPARE(form->SpeedButton1->text(), QStringLiteral("Start service"));
        QCOMPARE(form->SpeedButton2->text(), QStringLiteral("Close"));
        QCOMPARE(form->StaticText1->text(), QStringLiteral("Message Box:"));
        QCOMPARE(form->Label1->text(), QStringLiteral("New IP address for zuk box:"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("0.0.0.0"));
        QVERIFY(form->SpeedButton3->text().isEmpty());
        QVERIFY(!form->SpeedButton3->icon().isNull());
        QCOMPARE(enabledStates(*form), idle);
        QVERIFY(form->SpeedButton2->isEnabled());
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});
        QCOMPARE(NewIP, (TAddressBytes{0, 0, 0, 0}));
        // The port is taken at Start, not when the window is made, so opening the window disturbs
        // no other server.
        QVERIFY(form->NMUDP1->LocalPort() != 67);
    }

    // The numbers hang together: tool bar 33, panel 164 and status bar 19 make the height of 216.
    // Inside the panel, a border of 1, the caption's 17, the log's 104, the address line's 41 and
    // another 1 make 164.
    void layoutAt96Dpi()
    {
        createForm("192.168.1.20");
        QCOMPARE(form->pos(), QPoint(216, 260));
        QCOMPARE(form->size(), QSize(552, 216));
        QCOMPARE(form->ToolBar1->geometry(), QRect(0, 0, 552, 33));
        QCOMPARE(form->SpeedButton1->geometry(), QRect(0, 2, 113, 22));
        QCOMPARE(form->SpeedButton2->geometry(), QRect(113, 2, 120, 22));
        QCOMPARE(form->Panel1->geometry(), QRect(0, 33, 552, 164));
        QCOMPARE(form->StaticText1->geometry(), QRect(1, 1, 550, 17));
        QCOMPARE(form->ListBox1->geometry(), QRect(1, 18, 550, 104));
        QCOMPARE(form->Panel2->geometry(), QRect(1, 122, 550, 41));
        QCOMPARE(form->Edit1->geometry(), QRect(152, 8, 121, 21));
        QCOMPARE(form->SpeedButton3->geometry(), QRect(280, 8, 23, 22));
        QCOMPARE(form->Image1->geometry(), QRect(444, 1, 105, 39));
        QCOMPARE(form->StatusBar1->geometry(), QRect(0, 197, 552, 19));
        // The label has no fixed width here; what counts is that it ends before the edit field
        // begins.
        QVERIFY(form->Label1->geometry().right() < form->Edit1->x());

        // Growing, the log takes the room; the bars and the address line keep theirs.
        form->resize(800, 400);
        // The height grows by 400 - 216 = 184 pixels, and the log gets them all: 104 + 184 = 288.
        // Its width is the window's less one pixel of border on either side.
        QTRY_COMPARE(form->ListBox1->size(), QSize(798, 288));
        QCOMPARE(form->Panel2->height(), 41);
        // The picture stays at the right edge: at the first size it ends at pixel 548 of a panel
        // 550 wide, which is the same distance.
        QCOMPARE(form->Image1->geometry().right(), form->Panel2->width() - 2);
        QCOMPARE(form->StatusBar1->geometry(), QRect(0, 381, 800, 19));
    }

    // With more lines than fit, the bar is there at once, in the window as
    // shown, without a resize.
    void logShowsItsScrollBarOnceLinesOutnumberTheView()
    {
        createForm("192.168.1.20");
        LogView& log = *form->ListBox1;
        // Seven whole lines and most of the eighth.
        const int fit = log.visibleRows();
        QCOMPARE(fit, 7);
        fillLog(fit);
        // Seven lines fit exactly, so the bar must not be there yet; checked both by the widget's
        // state and in the picture drawn.
        QVERIFY(!log.verticalScrollBar()->isVisible());
        QVERIFY(scrollBarStripInk(log) < 0.05);

        // One line more than fits whole is enough. The eighth is partly visible, and without a bar
        // its lower edge could not be reached.
        form->messageLog().append("the eighth line, cut at the bottom");
        QTRY_VERIFY(log.verticalScrollBar()->isVisible());
        QVERIFY2(scrollBarStripInk(log) > 0.5, "no bar in the picture of the log");
        QCOMPARE(form->size(), QSize(552, 216));

        // A start begins the log anew, so the lines that needed the bar are gone and the bar must
        // go with them.
        startService();
        QTRY_VERIFY(!log.verticalScrollBar()->isVisible());
        QVERIFY(scrollBarStripInk(log) < 0.05);
    }

    // What the operator selects goes to the clipboard, one line a line, in order.
    void copyPutsTheSelectedLinesOnTheClipboard_data()
    {
        // The gesture is a keyword that the test function compares in its chain of branches; the
        // two numbers are the first and last row expected to be selected, counted from 0.
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("click, Ctrl+C") << "click" << 2 << 2;
        QTest::newRow("Shift+click") << "shift-click" << 1 << 4;
        QTest::newRow("Shift+Down") << "shift-down" << 3 << 5;
        // From row 3 two steps up give rows 1 to 3: the smaller row comes first, whichever way the
        // selection was made.
        QTest::newRow("Shift+Up") << "shift-up" << 1 << 3;
        QTest::newRow("drag") << "drag" << 2 << 6;
        QTest::newRow("Ctrl+A") << "select-all" << 0 << 24;
        QTest::newRow("menu: Copy") << "menu-copy" << 4 << 4;
        QTest::newRow("menu: Select All, Copy") << "menu-select-all" << 0 << 24;
    }

    // Makes the selection by one gesture, checks it, lets a new line arrive and copies after that,
    // so that a growing log is shown to leave the selection alone. The two menu gestures copy
    // within their branch, before the new line.
    void copyPutsTheSelectedLinesOnTheClipboard()
    {
        QFETCH(QString, gesture);
        QFETCH(int, first);
        QFETCH(int, last);
        createForm("192.168.1.20");
        fillLog(25);
        // A known text replaces what an earlier row left on the clipboard; without it, a copy that
        // did nothing could pass on old contents.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QWidget* rows = form->ListBox1->viewport();
        // The same aim as in openLogMenu(): 13 pixels a row and 5 into it.
        const auto row = [](int number) { return QPoint(40, number * 13 + 5); };
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(form->ListBox1, key, modifiers);
        };

        if (gesture == "click") {
            QTest::mouseClick(rows, Qt::LeftButton, {}, row(2));
        } else if (gesture == "shift-click") {
            QTest::mouseClick(rows, Qt::LeftButton, {}, row(1));
            QTest::mouseClick(rows, Qt::LeftButton, Qt::ShiftModifier, row(4));
        } else if (gesture == "shift-down") {
            QTest::mouseClick(rows, Qt::LeftButton, {}, row(3));
            press(Qt::Key_Down, Qt::ShiftModifier);
            press(Qt::Key_Down, Qt::ShiftModifier);
        } else if (gesture == "shift-up") {
            QTest::mouseClick(rows, Qt::LeftButton, {}, row(3));
            press(Qt::Key_Up, Qt::ShiftModifier);
            press(Qt::Key_Up, Qt::ShiftModifier);
        } else if (gesture == "drag") {
            QTest::mousePress(rows, Qt::LeftButton, {}, row(2));
            // The move is built by hand, because QTest::mouseMove() has no way to say that the
            // left button is held, and without the button it would be no drag.
            QMouseEvent move(QEvent::MouseMove, row(6), rows->mapToGlobal(row(6)), Qt::NoButton,
                             Qt::LeftButton, {});
            QApplication::sendEvent(rows, &move);
            QTest::mouseRelease(rows, Qt::LeftButton, {}, row(6));
        } else if (gesture == "select-all") {
            // Ctrl+A goes to the log itself; the branches with a click need no such call, as the
            // click comes first there.
            form->ListBox1->setFocus();
            press(Qt::Key_A, Qt::ControlModifier);
        } else if (gesture == "menu-copy") {
            QMenu* menu = openLogMenu(4);
            QVERIFY(menu);
            // A right click on a row outside the selection selects that row, so Copy has something
            // to copy.
            QCOMPARE(form->ListBox1->selection(), (LogView::Rows{4, 4}));
            choose(menu, QStringLiteral("Copy"));
        } else if (gesture == "menu-select-all") {
            QMenu* menu = openLogMenu(1);
            QVERIFY(menu);
            choose(menu, QStringLiteral("Select All"));
            // The first menu must be gone before the second is opened; otherwise openLogMenu()
            // could find the old one still active and return it.
            QTRY_VERIFY(!QApplication::activePopupWidget());
            // On a row of the selection the menu leaves the selection as it is.
            menu = openLogMenu(6);
            QVERIFY(menu);
            choose(menu, QStringLiteral("Copy"));
        }
        QCOMPARE(form->ListBox1->selection(), (LogView::Rows{first, last}));
        // New lines change neither the selection nor what it copies.
        form->messageLog().append("a line after the selection");
        QTRY_COMPARE(form->ListBox1->rowCount(), std::uint64_t{26});
        // The gestures whose names begin with "menu" have already copied through the menu; a
        // Ctrl+C here would hide a menu entry that did nothing.
        if (!gesture.startsWith(QLatin1String("menu")))
            press(Qt::Key_C, Qt::ControlModifier);
        QTRY_VERIFY(!QApplication::activePopupWidget());

        QCOMPARE(QGuiApplication::clipboard()->text(), lines(first, last));
        QCOMPARE(form->ListBox1->selection(), (LogView::Rows{first, last}));
    }

    // The application lets screen readers read the window's log line by line.
    void screenReadersReadTheWindowsLog()
    {
        createForm("192.168.1.20");
        fillLog(3);
        // Asks Qt for the same interface that a screen reader would use. The three lines of the
        // log must appear as three children of a list.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->ListBox1);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 3);
        // Children count from 0 like the rows, so child 2 is the third line.
        QCOMPARE(list->child(2)->text(QAccessible::Name), QStringLiteral("line 2"));
    }

    // Nothing selected, nothing copied; the menu offers Copy only when there
    // is something to copy.
    void copyWithoutASelectionLeavesTheClipboard()
    {
        // Ctrl+C with no selection must leave the clipboard as it was rather than empty it.
        createForm("192.168.1.20");
        fillLog(3);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        form->ListBox1->setFocus();
        QTest::keyClick(form->ListBox1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

        // Row 5 lies below the three lines of the log, so this right click selects nothing.
        QMenu* menu = openLogMenu(5);
        QVERIFY(menu);
        QStringList offered;
        // Writes the menu down as one list, with " (off)" behind disabled entries, so a single
        // comparison covers the order, the captions and the states.
        for (QAction* action : menu->actions())
            offered << action->text().remove(QLatin1Char('&')) +
                           (action->isEnabled() ? "" : " (off)");
        QCOMPARE(offered, QStringList({"Copy (off)", "Select All"}));
        menu->close();
    }

    // A flood's log holds billions of lines: one copy takes a bounded share,
    // the first and the newest, and says what it left out.
    void copyOfAFloodIsBounded()
    {
        createForm("192.168.1.20");
        // The view gets another log in place of the form's own; the log is a member of the test
        // class because the view goes on using it until cleanup().
        form->ListBox1->setLog(&floodLog);
        LongLog& log = floodLog;
        log.append("Listening on IP: 192.168.1.20");
        // Two lines repeated three thousand million times, between one line before and one after:
        // 2 x 3,000,000,000 + 2 = 6,000,000,002 rows.
        log.appendRepeated({"Box requests IP address... ", "New IP address 192.168.1.21 assigned."},
                           3'000'000'000);
        log.append("New IP address 10.0.0.7 assigned.");
        QTRY_COMPARE(form->ListBox1->rowCount(), std::uint64_t{6'000'000'002});

        form->ListBox1->setFocus();
        QTest::keyClick(form->ListBox1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form->ListBox1, Qt::Key_C, Qt::ControlModifier);
        const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));

        // 100,000 lines of the log and one line that tells of the gap. The gap stands at index
        // 50,000, with 50,000 copied lines on either side.
        QCOMPARE(copied.size(), 100'001);
        QCOMPARE(copied.first(), QStringLiteral("Listening on IP: 192.168.1.20"));
        QCOMPARE(copied[1], QStringLiteral("Box requests IP address... "));
        // After the first line, odd rows are requests and even rows are assignments. So 49,998 is
        // an assignment and 49,999, the last line before the gap, is a request.
        QCOMPARE(copied[49'998], QStringLiteral("New IP address 192.168.1.21 assigned."));
        QCOMPARE(copied[49'999], QStringLiteral("Box requests IP address... "));
        // Left out are 6,000,000,002 - 100,000 = 5,999,900,002 lines. The marker counts lines from
        // 1, so the first one missing is 50,001 and the last one is 5,999,950,002, with 50,000
        // lines behind it.
        QCOMPARE(copied[50'000],
                 QStringLiteral("[... 5,999,900,002 lines left out, lines 50,001 to "
                                "5,999,950,002: one copy takes at most 100,000 lines ...]"));
        // The first line after the gap is row 5,999,950,002 counted from 0, an even row and so an
        // assignment.
        QCOMPARE(copied[50'001], QStringLiteral("New IP address 192.168.1.21 assigned."));
        QCOMPARE(copied[50'002], QStringLiteral("Box requests IP address... "));
        QCOMPARE(copied.last(), QStringLiteral("New IP address 10.0.0.7 assigned."));
        // Selecting everything and copying it does not scroll the view.
        QCOMPARE(form->ListBox1->topRow(), std::uint64_t{0});
    }

    // Made as small as it goes, the window keeps every control whole and
    // apart, and a few lines of the log in view.
    void nothingOverlapsAtTheMinimumSize_data()
    {
        // Both sizes lie below the minimum, so both must end at the same smallest size.
        QTest::addColumn<QSize>("asked");
        QTest::newRow("260 x 120") << QSize(260, 120);
        QTest::newRow("1 x 1") << QSize(1, 1);
    }

    void nothingOverlapsAtTheMinimumSize()
    {
        QFETCH(QSize, asked);
        createForm("192.168.1.20");
        form->resize(asked);
        // Qt raises a size that is too small to the window's minimum at once; the minimum itself
        // must be smaller than the normal 552 x 216, or the window could not be made smaller at
        // all.
        QCOMPARE(form->size(), form->minimumSize());
        QVERIFY(form->minimumWidth() < 552 && form->minimumHeight() < 216);
        // The layout follows later. Once the status bar touches the lower edge, it has settled and
        // positions can be compared.
        QTRY_COMPARE(form->StatusBar1->geometry().bottom(), form->height() - 1);
        // Twenty lines are more than the small log can show, so that the scroll bar is part of the
        // picture tested.
        fillLog(20);

        const QList<QWidget*> controls = {form->SpeedButton1, form->SpeedButton2, form->StaticText1,
                                          form->ListBox1,     form->Label1,       form->Edit1,
                                          form->SpeedButton3, form->Image1,       form->StatusBar1};
        // The controls have different parents, so their rectangles are moved into the form's
        // coordinates before they are compared.
        const auto inForm = [&](QWidget* control) {
            return QRect(control->mapTo(form.get(), QPoint(0, 0)), control->size());
        };
        for (QWidget* control : controls) {
            QVERIFY2(form->rect().contains(inForm(control)), qPrintable(control->objectName()));
            QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
            for (QWidget* other : controls) {
                // A control inside another one overlaps it by nature, so an ancestor is left out
                // of the comparison.
                if (other != control && !other->isAncestorOf(control))
                    QVERIFY2(
                        !inForm(control).intersects(inForm(other)),
                        qPrintable(control->objectName() + " overlaps " + other->objectName()));
            }
        }
        // At least its size hint wide, the label's text is not cut off.
        QVERIFY(form->Label1->width() >= form->Label1->sizeHint().width());
        // 121 pixels is the edit field's width in the normal window, so shrinking the window takes
        // nothing from it.
        QVERIFY(form->Edit1->width() >= 121);
        QVERIFY(form->ListBox1->visibleRows() >= 3);
        QScrollBar* bar = form->ListBox1->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        // The bar must be tall enough for its arrows and slider, not merely present.
        QVERIFY(bar->height() >= bar->minimumSizeHint().height());
        QVERIFY(scrollBarStripInk(*form->ListBox1) > 0.5);
    }

    void startProposesNextAddress_data()
    {
        QTest::addColumn<QString>("localIP");
        QTest::addColumn<QString>("proposal");
        QTest::newRow(".20") << "192.168.1.20"
                             << "192.168.1.21";
        QTest::newRow(".254") << "10.1.2.254"
                              << "10.1.2.255";
        QTest::newRow(".255") << "10.1.2.255"
                              << "10.1.2.1";
        QTest::newRow(".0") << "172.16.5.0"
                            << "172.16.5.1";
    }

    void startProposesNextAddress()
    {
        QFETCH(QString, localIP);
        QFETCH(QString, proposal);
        createForm(localIP.toStdString());
        startService();

        // At this start the log holds exactly one line.
        QCOMPARE(logLines(*form), std::vector<QString>{"Listening on IP: " + localIP});
        QCOMPARE(form->Edit1->text(), proposal);
        // The edit field shows what the globals hold: ServerIP is the PC's address, and NewIP the
        // one a box would get.
        QCOMPARE(QString::fromStdString(bootp::TranslateToStringAdress(ServerIP)), localIP);
        QCOMPARE(QString::fromStdString(bootp::TranslateToStringAdress(NewIP)), proposal);
        // BOOTP's two ports: the server listens on 67 and the boxes on 68.
        QCOMPARE(form->NMUDP1->LocalPort(), 67);
        QCOMPARE(form->NMUDP1->RemotePort(), 68);
    }

    // A box on the loopback network: its request is answered on port 68 of
    // 127.0.0.255, first with the proposal, then with the applied address.
    // (Windows binds no other broadcast address of 127/8.)
    void answersBoxWithProposalThenAppliedAddress()
    {
        createForm("127.0.0.20");
        startService();
        QUdpSocket box;
        // Port 0 asks for any free port; the replies go to port 68 in any case and are caught by a
        // second socket.
        QVERIFY2(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box.errorString()));
        QUdpSocket boxNet;
        QVERIFY2(boxNet.bind(QHostAddress(QStringLiteral("127.0.0.255")), 68),
                 qPrintable("the box's socket for the replies could not bind 127.0.0.255:68: " +
                            boxNet.errorString()));
        // Sends one request and returns four address bytes, or a sentence that says what went
        // wrong. A failed comparison then prints that sentence.
        const auto nextYiaddr = [&] {
            // Filled with ones, the packet has the value 1, a request, in its first byte, which is
            // what makes the service answer.
            const QByteArray request(300, '\x01');
            box.writeDatagram(request, QHostAddress::LocalHost, 67);
            if (!QTest::qWaitFor([&] { return boxNet.hasPendingDatagrams(); }))
                return QByteArray("no reply reached 127.0.0.255:68 within 5 s");
            const QByteArray reply = boxNet.receiveDatagram().data();
            // The siaddr field holds the server's address: 7f 00 00 14 is 127.0.0.20. The length 4
            // is written out because the bytes contain zeros, at which a plain string would end.
            if (reply.size() != 300 ||
                reply.mid(bootp::field::siaddr.offset, 4) != QByteArray("\x7f\x00\x00\x14", 4))
                return QByteArray("not a reply from 127.0.0.20");
            return reply.mid(bootp::field::yiaddr.offset, 4);
        };

        // 0x15 is 21: the proposal made from 127.0.0.20.
        QCOMPARE(nextYiaddr(), QByteArray("\x7f\x00\x00\x15", 4));

        // Typed but not applied: the box still gets the proposal.
        typeAddress(*form, QStringLiteral("127.0.0.7"));
        QCOMPARE(enabledStates(*form), edited);
        QCOMPARE(nextYiaddr(), QByteArray("\x7f\x00\x00\x15", 4));

        // Applying is the step that counts: the state goes from edited back to serving, and the
        // next reply carries the new address.
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
        QCOMPARE(enabledStates(*form), serving);
        QCOMPARE(nextYiaddr(), QByteArray("\x7f\x00\x00\x07", 4));

        // One line for the start and two for each of the three requests. The second request, sent
        // while the typed text was not applied, was still given .21.
        const std::vector<QString> expected = {
            "Listening on IP: 127.0.0.20",         "Box requests IP address... ",
            "New IP address 127.0.0.21 assigned.", "Box requests IP address... ",
            "New IP address 127.0.0.21 assigned.", "Box requests IP address... ",
            "New IP address 127.0.0.7 assigned.",
        };
        QTRY_COMPARE(logLines(*form), expected);
    }

    // A slow answer to the address query holds up neither the window nor
    // the box: a request that comes meanwhile waits and gets the proposal.
    void slowAddressQueryKeepsTheWindowGoing()
    {
        createForm("127.0.0.20");
        // Set before the click, because the query starts with it. 500 is in milliseconds.
        localAddress().delay = 500;
        QUdpSocket box, boxNet;
        QVERIFY2(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box.errorString()));
        QVERIFY2(boxNet.bind(QHostAddress(QStringLiteral("127.0.0.255")), 68),
                 qPrintable("the box's socket for the replies could not bind 127.0.0.255:68: " +
                            boxNet.errorString()));

        QElapsedTimer clicked;
        clicked.start();
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        // Well below the lookup's 500 ms, with room for a busy machine.
        QVERIFY2(clicked.elapsed() < 250,
                 qPrintable(QStringLiteral("\"Start service\" held the window for %1 ms: it "
                                           "waited for the address lookup")
                                .arg(clicked.elapsed())));
        // While the address is being looked up, the button is off, so a second start cannot be
        // asked for.
        QVERIFY(!form->SpeedButton1->isEnabled());
        // The port is already bound at this moment, so the datagram is not lost; it waits to be
        // handled once the address is known.
        box.writeDatagram(QByteArray(300, '\x01'), QHostAddress::LocalHost, 67);
        // 100 ms is well inside the 500 ms of the query, so a reply or a log line at this point
        // would have come too early.
        QTest::qWait(100);
        QVERIFY(!boxNet.hasPendingDatagrams());
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});

        QTRY_COMPARE(enabledStates(*form), serving);
        QTRY_VERIFY2(boxNet.hasPendingDatagrams(),
                     "no reply reached 127.0.0.255:68 within 5 s of the address lookup");
        // The waiting request gets the address proposed from the result of the query, 127.0.0.21.
        QCOMPARE(boxNet.receiveDatagram().data().mid(bootp::field::yiaddr.offset, 4),
                 QByteArray("\x7f\x00\x00\x15", 4));
        QCOMPARE(logLines(*form).front(), QStringLiteral("Listening on IP: 127.0.0.20"));
    }

    // From the moment the window holds the port, a second window of its
    // user is told that this one serves, also while the address is looked
    // for; a start given up on tells no more.
    void servingNoticeFromTheMomentThePortIsHeld()
    {
        createForm("127.0.0.20");
        localAddress().delay = 500;
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        // The "Listening" line is still missing, which shows that the question below is asked
        // during the address query and not after it.
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});
        // The window asked and the thread that asks belong to one process, so the number that
        // comes back must be this test's own.
        QVERIFY2(askOtherWindow() == QCoreApplication::applicationPid(),
                 "a second window asking during the address lookup was not answered");
        QTRY_COMPARE(enabledStates(*form), serving);
        QVERIFY2(askOtherWindow() == QCoreApplication::applicationPid(),
                 "a second window asking while this one serves was not answered");
        // The first form goes before the second is made, so that the port and the notice are free
        // again.
        form.reset();

        // With no address to find, the query ends in an error box after its delay, and the start
        // is given up.
        createForm("");
        localAddress().delay = 500;
        const ErrorBox box = answerErrorBox([&] {
            QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
            QVERIFY2(askOtherWindow() == QCoreApplication::applicationPid(),
                     "a second window asking during the address lookup was not answered");
            // Waits inside the action until the error box has been answered and Start is offered
            // again. The checks in this lambda return from the lambda alone.
            QTRY_VERIFY(form->SpeedButton1->isEnabled());
        });
        QVERIFY(box.shown);
        // No answer at all is expected now, although the window itself is still open.
        QVERIFY2(askOtherWindow() == std::nullopt,
                 "a window whose start was given up on still says it serves");
    }

    void enterApplies()
    {
        createForm("192.168.1.20");
        startService();
        typeAddress(*form, QStringLiteral("10.0.0.7"));
        // Return in the edit field does what the apply button does: the address is taken over and
        // the state is serving again.
        QTest::keyClick(form->Edit1, Qt::Key_Return);
        QCOMPARE(NewIP, (TAddressBytes{10, 0, 0, 7}));
        QCOMPARE(enabledStates(*form), serving);
    }

    void rejectedAddressKeepsLastGood_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an integer") << "99.x.3.4" << false << integerError.arg("x");
        QTest::newRow("octet too large")
            << "1.2.3.300" << false << "'1.2.3.300' is not a valid IPv4 address.";
        QTest::newRow("three pieces")
            << "10.0.0" << false << "'10.0.0' is not a valid IPv4 address.";
        // An empty text is one empty piece, so the message has nothing between its quotes.
        QTest::newRow("empty") << "" << false << integerError.arg("");
        // Typed markup is shown as typed.
        QTest::newRow("markup") << "<b>1</b>.2.3.4x" << false << integerError.arg("<b>1</b>");
        QTest::newRow("heading") << "<h1>10</h1>.0.0.7" << false << integerError.arg("<h1>10</h1>");
        // A NUL would end the conversion's text and hand out 192.168.1.44.
        const QString invalid = QStringLiteral("'%1' is not a valid IPv4 address.");
        // The length is given because the text contains a NUL: 12 characters of address, 1 NUL and
        // 4 of "junk" make 17. Without it the text would end at the NUL.
        QTest::newRow("pasted NUL") << QString::fromUtf8("192.168.1.44\0junk", 17) << true
                                    << invalid.arg("192.168.1.44<U+0000>junk");
        // Whatever cannot be seen is named by its code point.
        const struct {
            // The name of the row, the text as pasted, and that text as the box must show it
            // inside the message.
            const char* name;
            QString text;
            const char* shown;
        } invisible[] = {
            {"pasted tab", QStringLiteral("192.168.1.44\t"), "192.168.1.44<U+0009>"},
            {"C1 next line", QStringLiteral("10.0.0.7\u0085"), "10.0.0.7<U+0085>"},
            {"DEL", QStringLiteral("10.0.0.7\x7f"), "10.0.0.7<U+007F>"},
            {"zero width space", QStringLiteral("10.0.\u200b0.7"), "10.0.<U+200B>0.7"},
            {"right-to-left override", QStringLiteral("\u202e10.0.0.7"), "<U+202E>10.0.0.7"},
            {"byte-order mark", QStringLiteral("\ufeff10.0.0.7"), "<U+FEFF>10.0.0.7"},
            {"no-break space", QStringLiteral("10.0.0.7\u00a0"), "10.0.0.7<U+00A0>"},
            {"line separator", QStringLiteral("10.0.0.7\u2028"), "10.0.0.7<U+2028>"},
            {"variation selector", QStringLiteral("10.0.0.7\ufe0f"), "10.0.0.7<U+FE0F>"},
            {"tag beyond the BMP", QString::fromUcs4(U"10.0.0.7\U000E0041"), "10.0.0.7<U+E0041>"},
            {"lone surrogate", QStringLiteral("10.0.0.7") + QChar(0xd800), "10.0.0.7<U+D800>"},
            // Drawn as nothing by the window's font, though no rule says so.
            {"blank braille pattern", QStringLiteral("192.168.1.\u28005"), "192.168.1.<U+2800>5"},
        };
        // These rows expect the message for a whole address, not the one for a piece, so the
        // reader sees where in the text the hidden character stands. They are pasted, since most
        // keyboards cannot type them.
        for (const auto& row : invisible)
            QTest::newRow(row.name) << row.text << true << invalid.arg(row.shown);
        // A letter the font draws is shown as it is, right to left or not.
        QTest::newRow("Hebrew letter") << QStringLiteral("10.0.0.\u05d0") << true
                                       << integerError.arg(QStringLiteral("\u05d0"));
    }

    void rejectedAddressKeepsLastGood()
    {
        QFETCH(QString, text);
        QFETCH(bool, pasted);
        QFETCH(QString, message);
        createForm("192.168.1.20");
        startService();
        typeAddress(*form, QStringLiteral("10.0.0.7"));
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);

        if (pasted) {
            QGuiApplication::clipboard()->setText(text);
            // Selecting everything first lets the pasted text replace the old one instead of
            // joining it.
            QTest::keyClick(form->Edit1, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(form->Edit1, Qt::Key_V, Qt::ControlModifier);
            // Makes sure that the field took the text unchanged. Were the odd character dropped on
            // the way, the test would check a plain address.
            QCOMPARE(form->Edit1->text(), text);
        } else {
            typeAddress(*form, text);
        }
        // An empty text gives no key to type, so Backspace is what empties the field.
        if (text.isEmpty())
            QTest::keyClick(form->Edit1, Qt::Key_Backspace);
        const ErrorBox box =
            answerErrorBox([&] { QTest::mouseClick(form->SpeedButton3, Qt::LeftButton); });

        QVERIFY(box.shown);
        QCOMPARE(box.title, QStringLiteral("BOOTP Server Tool"));
        QCOMPARE(box.text, message);
        // The text must be shown as plain text: with markup in it, the box would otherwise show
        // something other than what was typed.
        QVERIFY(box.plain);
        QVERIFY(box.drawable);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(NewIP, (TAddressBytes{10, 0, 0, 7}));
        // The state is serving, not edited: the refused text no longer counts as a change waiting
        // to be applied.
        QCOMPARE(enabledStates(*form), serving);

        // The window carries on: the next text can be typed and applied.
        typeAddress(*form, QStringLiteral("10.0.0.8"));
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
        QCOMPARE(NewIP, (TAddressBytes{10, 0, 0, 8}));
    }

    void failedLocalAddressQueryLeavesStartRepeatable()
    {
        // With an empty address the query finds nothing and the start must undo itself.
        createForm("");
        const ErrorBox box =
            answerErrorBox([&] { QTest::mouseClick(form->SpeedButton1, Qt::LeftButton); });

        QVERIFY(box.shown);
        QCOMPARE(box.title, QStringLiteral("BOOTP Server Tool"));
        QCOMPARE(box.text, QStringLiteral("No IPv4 network address found on this computer."));
        QVERIFY(box.plain);
        QCOMPARE(enabledStates(*form), idle);
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});
        QCOMPARE(ServerIP, (TAddressBytes{0, 0, 0, 0}));
        QCOMPARE(NewIP, (TAddressBytes{0, 0, 0, 0}));
        // The port is let go again, so the failed start leaves nothing behind that would block the
        // next one.
        QVERIFY(form->NMUDP1->LocalPort() != 67);

        // The same form is used again with an answer that works: nothing from the failed start may
        // stand in the way.
        localAddress().answer = "192.168.1.20";
        startService();
        QCOMPARE(form->Edit1->text(), QStringLiteral("192.168.1.21"));
    }

    void portInUseLeavesStartRepeatable()
    {
        createForm("192.168.1.20");
        auto blocker = std::make_unique<QUdpSocket>();
        // DontShareAddress makes the bind exclusive, so the service cannot take the port beside
        // it.
        QVERIFY2(blocker->bind(QHostAddress::AnyIPv4, 67, QAbstractSocket::DontShareAddress),
                 qPrintable("the stand-in for another server could not hold port 67: " +
                            blocker->errorString()));

        const ErrorBox box =
            answerErrorBox([&] { QTest::mouseClick(form->SpeedButton1, Qt::LeftButton); });

        QVERIFY(box.shown);
        QCOMPARE(box.title, QStringLiteral("BOOTP Server Tool"));
        // The blocking socket belongs to this process, so the holder the box must name is the
        // test's own executable with its own process id.
        const QString holder =
            QStringLiteral("%1 (process %2)")
                .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                .arg(QCoreApplication::applicationPid());
        QCOMPARE(box.text,
                 QStringLiteral("UDP port 67 is already in use by %1: another DHCP or BOOTP "
                                "server is running on this computer. Stop it. Then press "
                                "\"Start service\" again.")
                     .arg(holder));
        QCOMPARE(enabledStates(*form), idle);
        QCOMPARE(form->messageLog().lineCount(), std::size_t{0});

        // Closing the blocker frees the port, and the same window can then start.
        blocker.reset();
        startService();
        QCOMPARE(form->NMUDP1->LocalPort(), 67);
    }

    void closeEndsInAnyState_data()
    {
        // The steps build on one another: 1 starts the service, and 2 starts it and then edits the
        // address.
        QTest::addColumn<int>("steps");
        QTest::newRow("idle") << 0;
        QTest::newRow("serving") << 1;
        QTest::newRow("serving, text edited") << 2;
    }

    void closeEndsInAnyState()
    {
        QFETCH(int, steps);
        createForm("192.168.1.20");
        if (steps >= 1)
            startService();
        if (steps >= 2)
            typeAddress(*form, QStringLiteral("10.0.0.7"));

        // Close must work in each of the three states, also with the port open or a text not
        // applied.
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    // The window opens with the focus on "Start service": an early Enter or
    // Space starts the service and never reaches Close.
    void firstFocusOnStartService_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }

    void firstFocusOnStartService()
    {
        QFETCH(int, key);
        createForm("192.168.1.20");
        // Focus belongs to the active window, so the window has to be active before focusWidget()
        // says anything about it.
        QApplication::setActiveWindow(form.get());
        QVERIFY2(QTest::qWaitForWindowActive(form.get()),
                 "the window did not become active within 5 s");
        QCOMPARE(QApplication::focusWidget(), form->SpeedButton1);
        // The key goes to whatever has the focus, not to a button named here, so a focus on Close
        // would end the window and fail the check below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(form->isVisible());
    }

    // The window and its frame lie whole on the screen at any scale, also
    // where the frame is not known yet as the window is shown (a window
    // manager adds it later): then room for a title bar and borders is kept.
    void wholeOnTheScreen()
    {
        createForm("192.168.1.20");
        const QRect available = form->screen()->availableGeometry();
        const QRect window = form->geometry();
        QRect frame = form->frameGeometry();
        // Equal rectangles mean that no frame is known. Room for one is then reckoned from the
        // style's border width and title bar height, with the title bar on the top side.
        if (frame == window) {
            const int border = form->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
            const int title = form->style()->pixelMetric(QStyle::PM_TitleBarHeight);
            frame = window.marginsAdded(QMargins(border, title, border, border));
        }
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("the window with its frame stands at %1,%2 %3x%4 on a "
                                           "screen whose free area is %5,%6 %7x%8 (scale %9)")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(available.x())
                                .arg(available.y())
                                .arg(available.width())
                                .arg(available.height())
                                .arg(form->devicePixelRatioF())));
    }

    // The picture's "zuk" is drawn in the window's own font, bold, whatever
    // fonts the machine has: its ink is as wide, and as much, as that font's
    // "zuk" drawn alone.
    void pictureNameInTheWindowsFont()
    {
        // An empty result has last = -1, before its first column, which is how a missing name is
        // recognised below.
        struct Ink {
            int first = 0, last = -1;
            double coverage = 0;
        };
        // Scans from column fromX to the right edge. Each pixel adds its share of opacity, so one
        // with alpha 51 adds 0.2; smoothed edges are weighed and not merely counted.
        const auto inkOf = [](const QImage& image, int fromX) {
            Ink ink{image.width(), -1, 0};
            for (int x = fromX; x < image.width(); ++x) {
                for (int y = 0; y < image.height(); ++y) {
                    if (const int alpha = qAlpha(image.pixel(x, y)); alpha > 0) {
                        ink.first = std::min(ink.first, x);
                        ink.last = x;
                        ink.coverage += alpha / 255.0;
                    }
                }
            }
            return ink;
        };
        // The name stands right of the box, which ends at x 48.
        const Ink drawn = inkOf(pictures::zukPicture().toImage(), 50);

        // Just large enough for the name, and transparent, so that nothing but the letters has
        // ink.
        QImage alone(110, 32, QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::transparent);
        // The size of 20 pixels and the bold weight must be those that the picture uses, or the
        // two amounts of ink could not agree.
        QFont font = formFont();
        font.setBold(true);
        font.setPixelSize(20);
        QPainter painter(&alone);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        // Drawn at x 10 and not where the picture has it, because widths and amounts are compared,
        // not positions.
        painter.drawText(QRectF(10, 0, 100, 32), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("zuk"));
        // Painting has to be finished before the image is read.
        painter.end();
        const Ink expected = inkOf(alone, 0);

        QVERIFY2(drawn.last >= drawn.first, "the picture has no name drawn");
        // Allows 1 pixel in width and 3 percent in ink, as smoothing depends on where the letters
        // fall: for 200 pixels of ink that is 6.
        QVERIFY2(std::abs((drawn.last - drawn.first) - (expected.last - expected.first)) <= 1 &&
                     std::abs(drawn.coverage - expected.coverage) <= 0.03 * expected.coverage,
                 qPrintable(QStringLiteral("the name's ink is %1 px wide and %2 px in all; the "
                                           "window's font's is %3 px wide and %4 px")
                                .arg(drawn.last - drawn.first + 1)
                                .arg(drawn.coverage)
                                .arg(expected.last - expected.first + 1)
                                .arg(expected.coverage)));
    }

    // Space starts the service; a second Space must not reach Close.
    void keyboardStartLeavesFocusOnTheAddress()
    {
        createForm("192.168.1.20");
        form->SpeedButton1->setFocus();
        QTest::keyClick(form->SpeedButton1, Qt::Key_Space);
        QCOMPARE(enabledStates(*form), serving);
        // Start is no longer enabled and so loses the focus; it must go to the address field and
        // not to Close beside it.
        QCOMPARE(QApplication::focusWidget(), form->Edit1);
        // Sent to the new holder of the focus, this Space ends up in the address text, and the
        // window stays open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(form->isVisible());
    }

    // The status line says what the service does at every moment, at the
    // window's smallest: drawn, whole or whole in its tip, and whole where a
    // screen reader reads it. The version stays in view beside it.
    void statusLineSaysWhatTheServiceDoes()
    {
        createForm("127.0.0.20");
        form->resize(form->minimumSize());
        // Lives outside the lambda, since the message that QVERIFY2 prints points into it after
        // the lambda has returned.
        QByteArray fault;
        const auto shows = [&](const QString& pattern, bool whole = false) {
            fault = statusShown(pattern, whole);
            return fault.isEmpty();
        };
        // The version may be shortened where room is scarce: it must be visible, lie inside the
        // window and be a beginning of the full version that is not empty.
        const auto versionInView = [&] {
            const QRect version(form->VersionText->mapTo(form.get(), QPoint(0, 0)),
                                form->VersionText->size());
            return form->VersionText->isVisible() && form->rect().contains(version) &&
                   !form->VersionText->text().isEmpty() &&
                   programVersion().startsWith(form->VersionText->text());
        };
        QVERIFY2(shows(QStringLiteral("^Start service answers the boxes on this PC's network\\.$"),
                       true),
                 fault.constData());
        QVERIFY2(versionInView(), "the version is not in view while idle");

        startService();
        QVERIFY2(
            shows(QStringLiteral(
                      "^Answering on \\S+ \\(127\\.0\\.0\\.1/8\\) since \\d\\d:\\d\\d:\\d\\d$"),
                  true),
            fault.constData());
        QVERIFY2(versionInView(), "the version is not in view while serving");

        QUdpSocket box;
        QVERIFY2(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box.errorString()));
        box.writeDatagram(boxRequest(), QHostAddress::LocalHost, 67);
        QVERIFY2(
            shows(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d box 02:00:00:00:00:07: 127\\.0\\.0\\.21 "
                                 "assigned$"),
                  true),
            fault.constData());

        // An address applied is what the line says until the next box.
        typeAddress(*form, QStringLiteral("127.0.0.7"));
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
        QVERIFY2(shows(QStringLiteral("^Now handing out 127\\.0\\.0\\.7 on \\S+ "
                                      "\\(127\\.0\\.0\\.1/8\\)$"),
                       true),
                 fault.constData());
        // The same box again: its line replaces the one about the applied address. Whether it fits
        // unshortened is not asked here.
        box.writeDatagram(boxRequest(), QHostAddress::LocalHost, 67);
        QVERIFY2(shows(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d box 02:00:00:00:00:07: "
                                      "127\\.0\\.0\\.7 assigned$")),
                 fault.constData());

        // A reply the system refused: what it means in the line, the
        // system's words in the tip.
        ServiceStatus& status = form->serviceStatus();
        const QByteArray request = boxRequest();
        // The view points into the request's own bytes, so that array has to stay alive while the
        // head is used.
        const std::span head(reinterpret_cast<const std::uint8_t*>(request.constData()),
                             ServiceStatus::requestHead);
        // The part before the colon is meant for the operator, the part after it comes from the
        // system. The line must show the first and the tip the second.
        const std::string refused =
            "the network adapter's queue is full: No buffer space available";
        // The status is told directly, as a send that fails cannot be had on demand from the
        // loopback link.
        status.handled(bootp::Responder::Outcome::SendFailed, head, {127, 0, 0, 7}, 0, refused);
        QVERIFY2(
            shows(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d box 02:00:00:00:00:07: the reply could "
                                 "not be sent: the network adapter's queue is full$")),
            fault.constData());
        QVERIFY2(status.label()->toolTip().contains(QStringLiteral("No buffer space available")),
                 qPrintable("the tip is \"" + status.label()->toolTip() + '"'));

        // A request of another network comes after the box's result, not
        // instead of it.
        status.handled(bootp::Responder::Outcome::NotServed, head, {127, 0, 0, 7}, 4242, {});
        QVERIFY2(
            shows(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d box 02:00:00:00:00:07: the reply could "
                                 "not be sent: the network adapter's queue is full; 1 "
                                 "request from interface 4242 not answered: not the box's "
                                 "network$")),
            fault.constData());
    }

    // No request of the box's network for a while: the line says what to
    // check, and the first box's request ends that.
    void aQuietServiceSaysWhatToCheck()
    {
        createForm("127.0.0.20");
        // Set before the start, so that the waiting for a first request lasts 200 ms here.
        form->serviceStatus().setQuietFor(std::chrono::milliseconds(200));
        form->resize(form->minimumSize());
        // Counts how often the status reports quiet; the test ends with that count still at 1.
        QSignalSpy quiet(&form->serviceStatus(), &ServiceStatus::quiet);
        startService();
        QByteArray fault;
        QVERIFY2((fault = statusShown(QStringLiteral("^No request from a box since "
                                                     "\\d\\d:\\d\\d:\\d\\d: check that the box is "
                                                     "on and its cable is in \\S+$")))
                     .isEmpty(),
                 fault.constData());
        QCOMPARE(quiet.size(), 1);
        // What the firewall says of it comes from a thread of its own: this
        // system's, then the test's.
        QVERIFY2(FirewallCheck::waitForAllChecks(std::chrono::seconds(5)),
                 "the firewall's check did not end within 5 s");
        // Delivers what the finished check has posted to this thread. Left in the queue, it could
        // later overwrite the advice set in the next line.
        QCoreApplication::processEvents();
        form->serviceStatus().setQuietAdvice(QStringLiteral("look at the firewall"));
        QVERIFY2(
            (fault = statusShown(QStringLiteral("^No request from a box since "
                                                "\\d\\d:\\d\\d:\\d\\d: look at the firewall$")))
                .isEmpty(),
            fault.constData());

        QUdpSocket box;
        QVERIFY2(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box.errorString()));
        box.writeDatagram(boxRequest(), QHostAddress::LocalHost, 67);
        QVERIFY2((fault = statusShown(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d box "
                                                     "02:00:00:00:00:07: 127\\.0\\.0\\.21 "
                                                     "assigned$")))
                     .isEmpty(),
                 fault.constData());
        // A box answered: quiet after it is what a box with its address does.
        QTest::qWait(400);
        QVERIFY(form->serviceStatus().text().endsWith(QStringLiteral("assigned")));
        QCOMPARE(quiet.size(), 1);
    }

    // A PC without a fixed address on the box's cable (the one it gave
    // itself where no DHCP server answered) is told how to get one.
    void aSelfAssignedAddressIsNamed()
    {
        createForm("169.254.33.7", [] {
            return std::vector<Network>{
                {99, "eth1", bootp::wordOf({169, 254, 33, 7}), 16},
            };
        });
        form->resize(form->minimumSize());
        startService();
        // The service starts all the same and proposes the next address as usual; the hint stands
        // in the status line.
        QCOMPARE(form->Edit1->text(), QStringLiteral("169.254.33.8"));
        QByteArray fault;
        QVERIFY2((fault = statusShown(QStringLiteral(
                      "^Answering on eth1, but the PC has no fixed address there \\(only "
                      "169\\.254\\.33\\.7, which it gave itself\\): give it one on the box's "
                      "network, e\\.g\\. 192\\.168\\.1\\.20/24$")))
                     .isEmpty(),
                 fault.constData());
    }

    // An adapter's name is shown as it is: markup as text, a percent sign as
    // itself, a name written right to left kept apart from the words around.
    void adapterNamesShownPlainly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("markup") << QStringLiteral("<b>eth1</b>");
        // The name contains markers of QString::arg(). If it were put into a text that is filled
        // in further, %1 and %2 would be replaced.
        QTest::newRow("percent signs") << QStringLiteral("eth%1 %2%");
        QTest::newRow("right to left") << QStringLiteral("\u05e8\u05e9\u05ea 1");
    }

    void adapterNamesShownPlainly()
    {
        QFETCH(QString, name);
        const std::string named = name.toStdString();
        // The name is captured by value, as the look-up runs after this point whenever the form
        // asks for the networks.
        createForm("192.168.1.20", [named] {
            return std::vector<Network>{{99, named, bootp::wordOf({192, 168, 1, 20}), 24}};
        });
        form->resize(form->minimumSize());
        startService();
        // A right-to-left name is expected between U+2068 and U+2069, the marks that isolate its
        // direction, so that the address behind it keeps its order on the screen.
        const QString shown = name.isRightToLeft() ? QChar(0x2068) + name + QChar(0x2069) : name;
        QByteArray fault;
        // The name is escaped, because its characters must be matched as they are and not read as
        // a pattern.
        QVERIFY2((fault = statusShown(QStringLiteral("^Answering on ") +
                                      QRegularExpression::escape(shown) +
                                      QStringLiteral(" \\(192\\.168\\.1\\.20/24\\) since ")))
                     .isEmpty(),
                 fault.constData());
        QCOMPARE(form->serviceStatus().label()->textFormat(), Qt::PlainText);
    }

    // Addresses that would break the box or the PC are refused as a text
    // that is no address is: the error box says why, and the address handed
    // out stays. Any other address is the operator's choice.
    void unusableAddressesAreRefused_data()
    {
        // An empty message marks an address that must be accepted; the test function branches on
        // it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The refusal ends by naming the address still in force, here the proposal made from
        // 192.168.1.20.
        const QString still = QStringLiteral("; 192.168.1.21 is handed out still.");
        QTest::newRow("unspecified")
            << "0.0.0.0"
            << "0.0.0.0 stands for no address at all, not one a box can have" + still;
        QTest::newRow("all hosts") << "255.255.255.255"
                                   << "255.255.255.255 is the broadcast to every computer, not an "
                                      "address a box can have" +
                                          still;
        QTest::newRow("loopback") << "127.0.0.1"
                                  << "127.0.0.1 is a loopback address, which never leaves a "
                                     "computer, not one a box can have" +
                                         still;
        QTest::newRow("multicast") << "224.0.0.1"
                                   << "224.0.0.1 is a multicast address, for a group of computers, "
                                      "not one a box can have" +
                                          still;
        QTest::newRow("last multicast") << "239.255.255.250"
                                        << "239.255.255.250 is a multicast address, for a group "
                                           "of computers, not one a box can have" +
                                               still;
        QTest::newRow("reserved") << "240.0.0.1"
                                  << "240.0.0.1 is a reserved address, not one a box can have" +
                                         still;
        QTest::newRow("the PC's own") << "192.168.1.20"
                                      << "192.168.1.20 is this PC's own address on eth1; a box "
                                         "given it would take the PC's place" +
                                             still;
        // The PC's address on any of its links is refused, not just that on the link being served,
        // and the message names the link.
        QTest::newRow("the PC's own on the office")
            << "10.0.0.5"
            << "10.0.0.5 is this PC's own address on Wi-Fi; a box given it would take the PC's "
               "place" +
                   still;
        QTest::newRow("network") << "192.168.1.0"
                                 << "192.168.1.0 is the address of the network 192.168.1.0/24 "
                                    "itself, not one a box can have" +
                                        still;
        QTest::newRow("broadcast") << "192.168.1.255"
                                   << "192.168.1.255 is the broadcast address of 192.168.1.0/24, "
                                      "not one a box can have" +
                                          still;
        QTest::newRow("a /16's broadcast") << "172.16.255.255"
                                           << "172.16.255.255 is the broadcast address of "
                                              "172.16.0.0/16, not one a box can have" +
                                                  still;
        // Not a network's own or its broadcast: accepted.
        QTest::newRow("x.y.z.255 inside a /16") << "172.16.3.255" << QString();
        QTest::newRow("x.y.z.0 inside a /16") << "172.16.3.0" << QString();
        QTest::newRow("a /31's ends") << "10.9.9.8" << QString();
        QTest::newRow("outside the PC's networks") << "10.1.1.5" << QString();
        // The PC is not on this network and cannot know its prefix length, so a final .255 proves
        // nothing.
        QTest::newRow(".255 outside the PC's networks") << "192.168.2.255" << QString();
    }

    void unusableAddressesAreRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        // The address of the first entry is the local address of the form, which makes eth1 the
        // box's link. The others supply the prefix lengths /24, /16, /31 and /8 that the rows are
        // judged by.
        createForm("192.168.1.20", [] {
            return std::vector<Network>{
                {99, "eth1", bootp::wordOf({192, 168, 1, 20}), 24},
                {98, "Wi-Fi", bootp::wordOf({10, 0, 0, 5}), 24, bootp::wordOf({10, 0, 0, 1}), false,
                 true},
                {97, "lab", bootp::wordOf({172, 16, 0, 9}), 16},
                {96, "cable", bootp::wordOf({10, 9, 9, 9}), 31},
                {1, "lo", bootp::wordOf({127, 0, 0, 1}), 8, 0, true},
            };
        });
        startService();
        const QString statusBefore = form->serviceStatus().text();
        typeAddress(*form, text);
        if (message.isEmpty()) {
            TAddressBytes typed{};
            bootp::TranslateToByteAdress(text.toStdString(), typed);
            // No box is expected, but the helper is used anyway: an unexpected one is then
            // answered and its text reported, where it would otherwise hold up the test.
            const ErrorBox box =
                answerErrorBox([&] { QTest::mouseClick(form->SpeedButton3, Qt::LeftButton); });
            QVERIFY2(!box.shown, qPrintable(box.text));
            QCOMPARE(NewIP, typed);
            return;
        }
        const ErrorBox box =
            answerErrorBox([&] { QTest::mouseClick(form->SpeedButton3, Qt::LeftButton); });
        QVERIFY2(box.shown, "no error box for an address no box can have");
        QCOMPARE(box.title, QStringLiteral("BOOTP Server Tool"));
        QCOMPARE(box.text, message);
        QCOMPARE(box.icon, QMessageBox::Critical);
        // The refused address changes nothing: the handed-out address, the state, the status line
        // and the log are as they were before.
        QCOMPARE(NewIP, (TAddressBytes{192, 168, 1, 21}));
        QCOMPARE(enabledStates(*form), serving);
        QCOMPARE(form->serviceStatus().text(), statusBefore);
        // The two lines written at the start; a refusal adds none.
        QCOMPARE(logLines(*form).size(), std::size_t{2});
    }

    // A request from another network than the box's is neither answered
    // nor logged; the status line counts it as not the box's. An address of
    // that network applied, once allowed, serves it instead, and the log
    // says so under the line that said it was not answered.
    void answersTheBoxsNetworkOnly()
    {
        // The box's link is eth1 here, and the loopback poses as the office, so what the test
        // sends comes from the wrong network at first.
        createForm("192.168.1.20", officeOnLoopback(true));
        startService();
        const std::vector<QString> started = {
            "Listening on IP: 192.168.1.20",
            "Not answering on Wi-Fi (127.0.0.5/24, router 127.0.0.254)."};
        QCOMPARE(logLines(*form), started);

        QUdpSocket box;
        QVERIFY2(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box.errorString()));
        QUdpSocket replies;
        // Bound to any address, this socket catches a reply whichever broadcast address it was
        // sent to, which also makes its silence a proof.
        QVERIFY2(replies.bind(QHostAddress::AnyIPv4, 68),
                 qPrintable("the socket for the replies could not bind port 68: " +
                            replies.errorString()));
        // Three requests, so that the count in the status line is checked as well as the sentence.
        for (int request = 0; request < 3; ++request)
            box.writeDatagram(boxRequest(), QHostAddress::LocalHost, 67);
        form->resize(form->minimumSize());
        QByteArray fault;
        QVERIFY2(
            (fault = statusShown(QStringLiteral(
                 "^Answering on eth1 \\(192\\.168\\.1\\.20/24\\) since \\d\\d:\\d\\d:\\d\\d; 3 "
                 "requests from Wi-Fi \\(127\\.0\\.0\\.0/24\\) not answered: not the box's "
                 "network$")))
                .isEmpty(),
            fault.constData());
        // Gives a reply that was sent by mistake the time to arrive before the socket is found
        // empty.
        QTest::qWait(100);
        QVERIFY2(!replies.hasPendingDatagrams(), "a request from another network was answered");
        QCOMPARE(logLines(*form), started);

        // No leaves the address and the served network as they were.
        typeAddress(*form, QStringLiteral("127.0.0.7"));
        QVERIFY(answerQuestion(Answer::No, [&] {
                    QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
                }).shown);
        // The edit field must also go back to the address in force, so that it does not show one
        // that was turned down.
        QCOMPARE(NewIP, (TAddressBytes{192, 168, 1, 21}));
        QCOMPARE(form->servedLink().served(), 99);
        QCOMPARE(form->Edit1->text(), QStringLiteral("192.168.1.21"));
        QCOMPARE(enabledStates(*form), serving);

        // The No before is not remembered: applying the same address asks again.
        typeAddress(*form, QStringLiteral("127.0.0.7"));
        const Question asked = answerQuestion(
            Answer::Yes, [&] { QTest::mouseClick(form->SpeedButton3, Qt::LeftButton); },
            form.get());
        QVERIFY2(asked.shown, "no question before answering on a network with a router");
        QCOMPARE(asked.status, QStringLiteral("Waiting for your answer"));
        QVERIFY2(asked.text.contains(QStringLiteral("(127.0.0.254, on Wi-Fi)")) &&
                     asked.text.contains(QStringLiteral("would get 127.0.0.7")),
                 qPrintable(asked.text));
        QTRY_COMPARE(form->serviceStatus().text(),
                     QStringLiteral("Now handing out 127.0.0.7 on Wi-Fi (127.0.0.5/24)"));
        std::vector<QString> log = started;
        log.push_back("Answering on Wi-Fi (127.0.0.5/24, router 127.0.0.254) now.");
        QCOMPARE(logLines(*form), log);

        box.writeDatagram(boxRequest(), QHostAddress::LocalHost, 67);
        QTRY_VERIFY2(replies.hasPendingDatagrams(),
                     "no reply within 5 s once the network was served");
        const QNetworkDatagram reply = replies.receiveDatagram();
        QCOMPARE(reply.destinationAddress(), QHostAddress(QStringLiteral("127.0.0.255")));
        QCOMPARE(reply.data().mid(bootp::field::yiaddr.offset, 4),
                 QByteArray("\x7f\x00\x00\x07", 4));
        // The PC's own address on that network.
        QCOMPARE(reply.data().mid(bootp::field::siaddr.offset, 4),
                 QByteArray("\x7f\x00\x00\x05", 4));
        // A request that is answered logs two lines: the request and the assignment.
        QTRY_COMPARE(logLines(*form).size(), log.size() + 2);

        // One Yes holds for that network.
        typeAddress(*form, QStringLiteral("127.0.0.8"));
        // No is prepared as the answer, but the question must not come: the earlier Yes covers a
        // second address of the same network.
        QVERIFY(!answerQuestion(Answer::No, [&] {
                     QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
                 }).shown);
        QCOMPARE(NewIP, (TAddressBytes{127, 0, 0, 8}));
    }

    // On a network with a router the operator is asked first, No unless
    // answered otherwise: No leaves the tool idle, as a start that fails.
    void startOnANetworkWithARouterAsks_data()
    {
        // Three ways to decline and one to accept; declining by key or by closing the box must do
        // the same as the button.
        QTest::addColumn<Answer>("answer");
        QTest::newRow("No") << Answer::No;
        QTest::newRow("Escape") << Answer::Escape;
        QTest::newRow("the box closed") << Answer::Close;
        QTest::newRow("Yes") << Answer::Yes;
    }

    void startOnANetworkWithARouterAsks()
    {
        QFETCH(Answer, answer);
        // Without the box's link, the network with the router is the one that a start would serve.
        createForm("127.0.0.20", officeOnLoopback(false));
        const Question asked = answerQuestion(
            answer, [&] { QTest::mouseClick(form->SpeedButton1, Qt::LeftButton); }, form.get());
        QVERIFY2(asked.shown, "no question at Start on a network with a router");
        QCOMPARE(asked.title, QStringLiteral("BOOTP Server Tool"));
        QCOMPARE(asked.text,
                 QStringLiteral("This PC is on a network with a router (127.0.0.254, on Wi-Fi). "
                                "Every computer there that asks for an address would get "
                                "127.0.0.21 from this tool and could lose its connection. "
                                "\"Answer on this network\" hands out 127.0.0.21 there all the "
                                "same; \"Don't answer\" leaves the network alone, for you to "
                                "connect the PC to the box's network only."));
        // The captions keep their '&', which marks the letter that works as a shortcut key.
        QCOMPARE(asked.buttons, QStringList({QStringLiteral("&Answer on this network"),
                                             QStringLiteral("&Don't answer")}));
        // The safe answer is the one Enter gives.
        QCOMPARE(asked.defaultButton, QStringLiteral("&Don't answer"));
        QCOMPARE(asked.status, QStringLiteral("Waiting for your answer"));
        if (answer == Answer::Yes) {
            QCOMPARE(enabledStates(*form), serving);
            QCOMPARE(NewIP, (TAddressBytes{127, 0, 0, 21}));
            QCOMPARE(form->NMUDP1->LocalPort(), 67);
            return;
        }
        QCOMPARE(enabledStates(*form), idle);
        QVERIFY(logLines(*form).empty());
        // Port 0 means that the socket is not bound: the port was given back when the operator
        // declined.
        QCOMPARE(form->NMUDP1->LocalPort(), 0);
        QCOMPARE(NewIP, (TAddressBytes{0, 0, 0, 0}));
        QCOMPARE(ServerIP, (TAddressBytes{0, 0, 0, 0}));
        QCOMPARE(form->serviceStatus().text(),
                 QStringLiteral("Start service answers the boxes on this PC's network."));
    }

    // The served network as it is at each moment: the log says when the
    // service stops answering it and when it answers again, and the status
    // line says why at once. A router that came is answered once the
    // operator says so at an apply.
    void followsTheServedNetworkAsItChanges()
    {
        Network box{99, "eth1", bootp::wordOf({192, 168, 1, 20}), 24};
        std::vector<Network> networks{box};
        // The list is captured by reference, so that a change made by the test is what the form
        // finds when it looks next.
        createForm("192.168.1.20", [&] { return networks; });
        startService();
        std::vector<QString> log = {"Listening on IP: 192.168.1.20"};
        QCOMPARE(logLines(*form), log);
        // Replaces the whole list by one entry and tells the form. The form looks after a short
        // settling time, so the checks that follow wait for the log.
        const auto changeTo = [&](const Network& now) {
            networks = {now};
            form->networksChanged();
        };
        QByteArray fault;

        // The entry stays, with its address, and is merely not running: an unplugged cable is told
        // apart from a link that is gone.
        Network unplugged = box;
        unplugged.running = false;
        changeTo(unplugged);
        log.push_back("Not answering on eth1 (192.168.1.20/24) now: its cable is unplugged.");
        QTRY_COMPARE(logLines(*form), log);
        QVERIFY2((fault = statusShown(QStringLiteral("^Not answering: the cable of eth1 is "
                                                     "unplugged; answering again once it is "
                                                     "plugged in$")))
                     .isEmpty(),
                 fault.constData());

        changeTo(box);
        log.push_back("Answering on eth1 (192.168.1.20/24) again.");
        QTRY_COMPARE(logLines(*form), log);
        QVERIFY2(
            (fault = statusShown(QStringLiteral(
                 "^Answering on eth1 \\(192\\.168\\.1\\.20/24\\) since \\d\\d:\\d\\d:\\d\\d$")))
                .isEmpty(),
            fault.constData());

        // Two fields belong together for a router: its address and the flag that says the network
        // is routed.
        Network routed = box;
        routed.gateway = bootp::wordOf({192, 168, 1, 1});
        routed.routed = true;
        changeTo(routed);
        log.push_back(
            "Not answering on eth1 (192.168.1.20/24) now: it has a router (192.168.1.1).");
        QTRY_COMPARE(logLines(*form), log);
        QVERIFY2((fault = statusShown(QStringLiteral("^Not answering: eth1 now has a router "
                                                     "\\(192\\.168\\.1\\.1\\)\\. Apply "
                                                     "192\\.168\\.1\\.21 again to answer "
                                                     "anyway$")))
                     .isEmpty(),
                 fault.constData());
        QVERIFY2(form->SpeedButton3->isEnabled(), "apply, which asks, cannot be pressed");
        // Applying the address that is already in force is the way to allow the router; the
        // question names it and its link.
        const Question asked = answerQuestion(
            Answer::Yes, [&] { QTest::mouseClick(form->SpeedButton3, Qt::LeftButton); });
        QVERIFY2(asked.shown && asked.text.contains(QStringLiteral("(192.168.1.1, on eth1)")),
                 qPrintable(asked.text));
        // The link is described with its router now, and later lines of the log keep that
        // description.
        log.push_back("Answering on eth1 (192.168.1.20/24, router 192.168.1.1) again.");
        QCOMPARE(logLines(*form), log);
        QCOMPARE(form->serviceStatus().text(),
                 QStringLiteral("Now handing out 192.168.1.21 on eth1 (192.168.1.20/24)"));

        // Another address on the link: not the box's network any more.
        Network moved = routed;
        // The number and the name of the link stay the same, so it is the address alone that shows
        // it to be another network.
        moved.address = bootp::wordOf({10, 1, 0, 5});
        moved.gateway = 0;
        moved.routed = false;
        changeTo(moved);
        log.push_back("Not answering on eth1 (192.168.1.20/24, router 192.168.1.1) now: its "
                      "network changed.");
        QTRY_COMPARE(logLines(*form), log);
        QVERIFY2((fault = statusShown(QStringLiteral("^Not answering: eth1 is now on "
                                                     "10\\.1\\.0\\.5/24, not the box's network\\. "
                                                     "Apply an address of the box's network$")))
                     .isEmpty(),
                 fault.constData());
        // Back on the network that was allowed, the service answers again without a new question:
        // the Yes given before still holds.
        changeTo(routed);
        log.push_back("Answering on eth1 (192.168.1.20/24, router 192.168.1.1) again.");
        QTRY_COMPARE(logLines(*form), log);

        // A burst of changes is looked at once.
        for (int flap = 0; flap < 50; ++flap)
            form->networksChanged();
        // The braces make one default Network, not an empty list. The served link is not in it, so
        // it counts as gone.
        changeTo({});
        log.push_back(
            "Not answering on eth1 (192.168.1.20/24, router 192.168.1.1) now: the link is gone.");
        QTRY_COMPARE(logLines(*form), log);
        QVERIFY2((fault = statusShown(QStringLiteral("^Not answering: eth1 is gone; answering "
                                                     "again once the box's network is back, or "
                                                     "apply an address of the network the box is "
                                                     "on now$")))
                     .isEmpty(),
                 fault.constData());
        // Twice the settling time leaves room for late looks: had the burst been handled change by
        // change, more lines would have appeared by now.
        QTest::qWait(2 * TForm1::networksSettleFor.count());
        QCOMPARE(logLines(*form), log);
    }

    // A Yes is for the network the question named: where the link changed
    // while the question was open, nothing is answered there, and the
    // operator is told so.
    void aNetworkThatChangesWhileAsked()
    {
        std::vector<Network> networks{{99, "eth1", bootp::wordOf({192, 168, 1, 20}), 24,
                                       bootp::wordOf({192, 168, 1, 1}), false, true}};
        createForm("192.168.1.20", [&] { return networks; });
        // The texts of the boxes in the order they came; the number of them also tells the timer
        // which box is open.
        QStringList boxes;
        // Two different boxes follow one click, each of which holds up the code that raised it. A
        // timer runs in their event loops and can answer both.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Skips a tick without a box and a box already dealt with, recognised by its text, so
            // that one box is not written down twice.
            if (!box || (!boxes.empty() && boxes.back() == box->text()))
                return;
            boxes.append(box->text());
            if (boxes.size() == 1) {
                // The link keeps its number and address and gets another name, which is enough for
                // the Yes to be about another network.
                networks.front().name = "eth7";
                form->networksChanged();
                // The change has to be seen before the Yes is given, so this waits three settling
                // times with the question still open.
                QTest::qWait(3 * TForm1::networksSettleFor.count());
                QTest::mouseClick(buttonOf(*box, QStringLiteral("Answer on this network")),
                                  Qt::LeftButton);
            } else {
                poll.stop();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            }
        });
        poll.start();
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QTRY_COMPARE(boxes.size(), 2);
        QVERIFY2(boxes[0].contains(QStringLiteral("on eth1")), qPrintable(boxes[0]));
        // The box names the link as it was called in the question, eth1, because that is the name
        // the operator agreed to.
        QCOMPARE(boxes[1], QStringLiteral("The network of eth1 changed while you were asked, so "
                                          "nothing is answered there. Try again."));
        QCOMPARE(enabledStates(*form), idle);
        QCOMPARE(form->NMUDP1->LocalPort(), 0);
        QVERIFY(logLines(*form).empty());
    }

    // F1, or Help and its first entry, opens the operator's guide that
    // ships with the program; where it is missing, a box says where it is
    // found.
    void theGuideIsAtHand()
    {
        createForm("192.168.1.20");
        // From here on, file addresses that the program wants opened land in a list instead of in
        // a viewer; this ends with the test function.
        FileOpener opener;
        QTemporaryDir folder;
        QVERIFY2(folder.isValid(), "no temporary folder for the guide");
        const QString guide = folder.filePath(QStringLiteral("README.txt"));
        QFile written(guide);
        QVERIFY(written.open(QIODevice::WriteOnly) && written.write("The guide\n") > 0);
        // Closed before it is opened as the guide, so that its contents are on the disk.
        written.close();
        openGuide(form.get(), guide);
        QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(guide)});

        const ErrorBox missing = answerErrorBox(
            [&] { openGuide(form.get(), folder.filePath(QStringLiteral("gone.txt"))); });
        QVERIFY2(missing.shown, "no box where the guide is missing");
        QCOMPARE(missing.title, QStringLiteral("BOOTP Server Tool"));
        QVERIFY2(missing.text.contains(QStringLiteral("README.txt")), qPrintable(missing.text));

        // F1 from the window opens the guide the program finds, or says where
        // it is.
        opener.opened.clear();
        form->activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(form.get()), "the window was not active within 5 s");
        const ErrorBox asked = answerErrorBox([&] { QTest::keyClick(form.get(), Qt::Key_F1); });
        // Whether a guide is found depends on where the test runs. The two truth values must
        // differ: either a box was shown or a file was opened, but not both and not neither.
        QVERIFY2(asked.shown != !opener.opened.empty(), "F1 did neither");
        // Help opens the menu with the guide and About.
        QTest::mouseClick(form->HelpButton, Qt::LeftButton);
        QMenu* menu = nullptr;
        // The lambda keeps the menu it finds and returns whether there is one, as in
        // openLogMenu().
        QVERIFY2(QTest::qWaitFor(
                     [&] { return menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                     2000),
                 "Help opened no menu within 2 s");
        QList<QAction*> entries = menu->actions();
        // The menu is closed first, because a popup that is still open would take the input meant
        // for the box. Its actions are used below, so they have to outlive the closing.
        menu->close();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->text(), QStringLiteral("&Operator's guide"));
        QCOMPARE(entries[0]->shortcut(), QKeySequence(QKeySequence::HelpContents));
        const ErrorBox about = answerErrorBox([&] { entries[1]->trigger(); });
        QVERIFY2(about.text.startsWith(QStringLiteral("BOOTP Server Tool ") + programVersion()) &&
                     about.text.contains(QStringLiteral("MIT")),
                 qPrintable(about.text));
    }

    // An address that another device answers for is handed to no other box
    // unasked: its request is logged and not answered, and the operator is
    // asked, naming both; "Don't hand it out" holds until an apply, and
    // "Hand it out anyway" answers the box's next request.
    void anAddressInUseIsHandedOutOnlyOnceAllowed()
    {
        Neighbours neighbours;
        neighbours.set({127, 0, 0, 6}, {printer});
        createForm("127.0.0.5", boxLinkOnLoopback(), neighbours.check());
        form->resize(form->minimumSize());
        startService();
        QByteArray fault;
        QVERIFY2((fault = statusShown(QStringLiteral("^127\\.0\\.0\\.6 is in use by "
                                                     "3c:52:82:aa:bb:cc: no other box gets it; "
                                                     "apply another address$")))
                     .isEmpty(),
                 fault.constData());

        QUdpSocket box;
        QVERIFY2(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box.errorString()));
        QUdpSocket replies;
        QVERIFY2(replies.bind(QHostAddress::AnyIPv4, 68),
                 qPrintable("the socket for the replies could not bind port 68: " +
                            replies.errorString()));
        // The box asks; the question comes once its request is handled.
        const auto boxAsks = [&](Answer answer) {
            Question seen;
            withMessageBox(
                [&](QMessageBox& question) {
                    seen = {true, question.windowTitle(), question.text(), {}, {}, {}};
                    for (QAbstractButton* button : question.buttons())
                        seen.buttons.append(button->text());
                    if (question.defaultButton())
                        seen.defaultButton = question.defaultButton()->text();
                    // The safe answer is taken for anything but Yes, the same way round as in the
                    // other question.
                    QTest::mouseClick(buttonOf(question, answer == Answer::Yes
                                                             ? QStringLiteral("Hand it out anyway")
                                                             : QStringLiteral("Don't hand it out")),
                                      Qt::LeftButton);
                },
                [&] {
                    box.writeDatagram(boxRequest(), QHostAddress::LocalHost, 67);
                    // Whether it came is for the caller to judge: after
                    // "Don't hand it out" none must.
                    static_cast<void>(QTest::qWaitFor([&] { return seen.shown; }, 2000));
                });
            return seen;
        };
        const Question asked = boxAsks(Answer::No);
        QVERIFY2(asked.shown, "no question before the box was given an address in use");
        QCOMPARE(asked.text,
                 QStringLiteral("127.0.0.6 is used by another device (3c:52:82:aa:bb:cc). Hand it "
                                "to the box 02:00:00:00:00:07 anyway? \"Hand it out anyway\" "
                                "gives the box 127.0.0.6 at its next request, and both devices "
                                "then use one address; \"Don't hand it out\" leaves it, for you "
                                "to apply another address."));
        // Enter must not hand out an address twice by accident, so the refusal is the default
        // button.
        QCOMPARE(asked.defaultButton, QStringLiteral("&Don't hand it out"));
        QVERIFY2(
            (fault = statusShown(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d box 02:00:00:00:00:07 not "
                                                "answered: 127\\.0\\.0\\.6 is used by another "
                                                "device \\(3c:52:82:aa:bb:cc\\); apply "
                                                "another address$")))
                .isEmpty(),
            fault.constData());
        // The request is logged, but the line that would tell of an assignment is missing, as no
        // reply was sent.
        std::vector<QString> log = {"Listening on IP: 127.0.0.5", "Box requests IP address... "};
        QCOMPARE(logLines(*form), log);

        // Declined: the box's next request is not answered, nor asked about.
        QVERIFY(!boxAsks(Answer::No).shown);
        log.push_back("Box requests IP address... ");
        QTRY_COMPARE(logLines(*form), log);
        QVERIFY2(!replies.hasPendingDatagrams(), "a box was given an address in use");

        // Applied again, it is asked again; anyway answers the next request.
        typeAddress(*form, QStringLiteral("127.0.0.6"));
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
        QVERIFY(boxAsks(Answer::Yes).shown);
        log.push_back("Box requests IP address... ");
        QTRY_COMPARE(logLines(*form), log);
        QVERIFY2(!replies.hasPendingDatagrams(), "the request before the answer was answered");
        // The allowed address goes to the next request, so the box has to ask once more; the one
        // that raised the question stays unanswered.
        box.writeDatagram(boxRequest(), QHostAddress::LocalHost, 67);
        QTRY_VERIFY2(replies.hasPendingDatagrams(), "no reply within 5 s once allowed");
        QCOMPARE(replies.receiveDatagram().data().mid(bootp::field::yiaddr.offset, 4),
                 QByteArray("\x7f\x00\x00\x06", 4));
        // The printer still answers there, the box not: nothing worse is said.
        QVERIFY2((fault = statusShown(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d box 02:00:00:00:00:07: "
                                                     "127\\.0\\.0\\.6 assigned, not yet seen at "
                                                     "127\\.0\\.0\\.6$")))
                     .isEmpty(),
                 fault.constData());
        // The table of neighbours is a local object that the probes read, so the last of them must
        // have ended before this function returns.
        QVERIFY(NeighbourCheck::waitForAllProbes(std::chrono::seconds(5)));
    }

    // A free address is handed out at once; once the box answers there, the
    // line says so, and the log keeps its lines. A box that holds its
    // address already is answered without a question.
    void aBoxIsSeenAtItsNewAddress()
    {
        Neighbours neighbours;
        createForm("127.0.0.5", boxLinkOnLoopback(), neighbours.check());
        form->resize(form->minimumSize());
        startService();
        // The probe made at the start must be over before the box is entered in the table;
        // otherwise it could already find the address in use.
        QVERIFY2(NeighbourCheck::waitForAllProbes(std::chrono::seconds(5)),
                 "the neighbour table's probe did not end within 5 s");
        QCoreApplication::processEvents();
        QUdpSocket box;
        QVERIFY2(box.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box.errorString()));
        QByteArray fault;
        // Once it has its address, the box answers there.
        neighbours.set({127, 0, 0, 6}, {boxHardware});
        box.writeDatagram(boxRequest(), QHostAddress::LocalHost, 67);
        QVERIFY2((fault = statusShown(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d box 02:00:00:00:00:07 "
                                                     "answers at 127\\.0\\.0\\.6$"),
                                      true))
                     .isEmpty(),
                 fault.constData());
        const std::vector<QString> log = {"Listening on IP: 127.0.0.5",
                                          "Box requests IP address... ",
                                          "New IP address 127.0.0.6 assigned."};
        // Seeing the box at its address changes the status line but writes nothing to the log.
        QCOMPARE(logLines(*form), log);

        // The box holds it now: applied again, it is answered unasked.
        typeAddress(*form, QStringLiteral("127.0.0.6"));
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
        // The address is reported as in use, by the box itself. Waiting for it makes sure that the
        // request below meets a finished check.
        QTRY_VERIFY(form->serviceStatus().text().contains(QStringLiteral("is in use by 02:00")));
        // No question is expected. The helper would answer one and report it, and 300 ms are given
        // for it to appear.
        const ErrorBox none = answerErrorBox([&] {
            box.writeDatagram(boxRequest(), QHostAddress::LocalHost, 67);
            QTest::qWait(300);
        });
        QVERIFY2(!none.shown, qPrintable("asked: " + none.text));
        QTRY_COMPARE(logLines(*form).size(), log.size() + 2);
        QCOMPARE(logLines(*form).back(), QStringLiteral("New IP address 127.0.0.6 assigned."));
        QVERIFY(NeighbourCheck::waitForAllProbes(std::chrono::seconds(5)));
    }

    void everyControlHasANameAndATip()
    {
        createForm("192.168.1.20");
        const QList<QWidget*> described = {
            form->SpeedButton1, form->SpeedButton2, form->SpeedButton3, form->Edit1,
            form->ListBox1,     form->StaticText1,  form->Label1,       form->Image1};
        // The object name is printed on a failure, so it is clear which control lacks its name or
        // tip.
        for (QWidget* control : described) {
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
        }
        for (QWidget* container :
             {static_cast<QWidget*>(form->ToolBar1), static_cast<QWidget*>(form->Panel1),
              static_cast<QWidget*>(form->Panel2), static_cast<QWidget*>(form->StatusBar1)})
            QVERIFY2(!container->accessibleName().isEmpty(), qPrintable(container->objectName()));
        // The tip has to mention that Enter does the same as the button.
        QVERIFY(form->SpeedButton3->toolTip().contains(QStringLiteral("Enter")));
        // A buddy ties the label to the field: its shortcut key leads there, and a screen reader
        // can read the label for it.
        QCOMPARE(form->Label1->buddy(), form->Edit1);

        // Tab starts at the address edit once it can take the focus, then the apply button.
        startService();
        const auto takesTab = [](QWidget* widget) {
            return widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
        };
        // Qt's focus chain is a ring that leads back to the form; the loop skips what Tab would
        // skip and ends at the form if nothing takes the focus.
        QWidget* first = form->nextInFocusChain();
        while (first != form.get() && !takesTab(first))
            first = first->nextInFocusChain();
        QCOMPARE(first, form->Edit1);
        // The direct neighbour in the chain is compared here, so no widget may come between the
        // field and its button, not even one that Tab passes over.
        QCOMPARE(form->Edit1->nextInFocusChain(), form->SpeedButton3);
    }
};

int main(int argc, char** argv)
{
    // The program's own application class is used, so that what it sets up for the windows, such
    // as the reading of the log by screen readers, holds in the tests as well.
    TApplication Application(argc, argv);
    // The tests expect this title on the message boxes.
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
    // Made after the application and destroyed before it, as a form it may still hold needs the
    // application to exist.
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
