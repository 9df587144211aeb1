#include "window/main.h"

#include "net/nmudp.h"
#include "net/powersock.h"
#include "window/formfont.h"
#include "window/guard.h"
#include "window/logview.h"
#include "window/messagelogmodel.h"
#include "window/pictures.h"
#include "window/placement.h"
#include "window/serviceport.h"
#include "window/servingnotice.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

TAddressBytes ServerIP = {0, 0, 0, 0};
TAddressBytes NewIP = {0, 0, 0, 0};

namespace {

constexpr int logItemHeight = 13;
constexpr int minimumLogRows = 3;

// Characters that draw nothing, or nothing told apart from a blank: every
// control (C0, DEL, C1), format characters (zero widths, bidirectional
// overrides, the byte-order mark, tags), separators other than the plain
// blank, private-use, unassigned and lone surrogate code points, and the
// few letters and marks that the standard keeps invisible (variation
// selectors, Hangul fillers).
bool invisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return c != U' ';
    default:
        return c == 0x034f || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
               (c >= 0x180b && c <= 0x180f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) ||
               c == 0xffa0 || (c >= 0xe0100 && c <= 0xe01ef);
    }
}

// The text with each invisible character as its code point, "<U+0085>",
// which the window's font draws like any other text.
QString visibleControls(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (invisible(c))
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

QToolButton* speedButton(QWidget* parent, const QString& caption, const QIcon& glyph,
                         QRect geometry)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Reachable with Tab, though a click does not take the focus from the edit.
    button->setFocusPolicy(Qt::TabFocus);
    button->setIcon(glyph);
    button->setIconSize(QSize(16, 16));
    if (!caption.isEmpty()) {
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setGeometry(geometry);
    return button;
}

} // namespace

TForm1::TForm1(std::unique_ptr<TPowersock> powersock, QWidget* parent)
    : QWidget(parent), log_(new MessageLogModel(this))
{
    setWindowTitle(QStringLiteral("zuk - BOOTP Server Tool"));
    setFont(formFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    createPanels();
    createToolBar();
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFixedHeight(19);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Panel1, 1);
    layout->addWidget(StatusBar1);

    NMUDP1 = new TNMUDP(this);
    NMUDP1->setRemotePort(0);
    NMUDP1->setReportLevel(1);
    Powersock1 = powersock ? powersock.release() : new TPowersock;
    Powersock1->setParent(this);
    Powersock1->setPort(0);
    Powersock1->setReportLevel(0);
    responder_ = std::make_unique<bootp::Responder>(*NMUDP1, *log_, NewIP, ServerIP);
    servingNotice_ = new ServingNotice(this);

    describeControls();
    move(216, 260);
    resize(552, 216);
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1() = default;

// Each control under its own name, a name for screen readers, and a tip.
void TForm1::describeControls()
{
    const auto describe = [](QWidget* control, const char* name, const QString& spoken,
                             const QString& tip = {}) {
        control->setObjectName(QLatin1String(name));
        control->setAccessibleName(spoken);
        control->setToolTip(tip);
    };
    describe(ToolBar1, "ToolBar1", QStringLiteral("Tool bar"));
    describe(SpeedButton1, "SpeedButton1", QStringLiteral("Start service"),
             // It answers ordinary PCs' DHCP requests too, and they take the reply.
             QStringLiteral("Answer every BOOTP and DHCP request that reaches this PC on UDP port "
                            "67,\non every network it is on, ordinary PCs' requests too.\nWhile "
                            "it serves, connect this PC only to the box's network."));
    describe(SpeedButton2, "SpeedButton2", QStringLiteral("Close"),
             QStringLiteral("Stop answering and close the program"));
    describe(Panel1, "Panel1", QStringLiteral("Messages"));
    describe(StaticText1, "StaticText1", QStringLiteral("Message Box"),
             QStringLiteral("What the service did, in order"));
    describe(ListBox1, "ListBox1", QStringLiteral("Message log"),
             QStringLiteral("Each request of a box and each address assigned, in order"));
    describe(Panel2, "Panel2", QStringLiteral("Address for the box"));
    describe(Label1, "Label1", QStringLiteral("New IP address for zuk box"),
             QStringLiteral("The address every reply assigns"));
    describe(Edit1, "Edit1", QStringLiteral("New IP address for zuk box"),
             QStringLiteral("The address every reply assigns; type another, then press Enter"));
    describe(SpeedButton3, "SpeedButton3", QStringLiteral("Apply address"),
             QStringLiteral("Hand out the typed address from the next request on (Enter)"));
    describe(Image1, "Image1", QStringLiteral("zuk"), QStringLiteral("zuk box"));
    describe(StatusBar1, "StatusBar1", QStringLiteral("Status bar"));
}

void TForm1::createToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setWindowTitle(QStringLiteral("zuk  BOTTP Server Tool"));
    ToolBar1->setMovable(false);
    ToolBar1->setFixedHeight(33);
    SpeedButton1 = speedButton(ToolBar1, QStringLiteral("Start service"), pictures::startGlyph(),
                               QRect(0, 2, 113, 22));
    SpeedButton2 = speedButton(ToolBar1, QStringLiteral("Close"), pictures::closeGlyph(),
                               QRect(113, 2, 120, 22));
}

void TForm1::createPanels()
{
    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);

    // Tab follows the order of creation: the address line comes first.
    Panel2 = new QFrame(Panel1);
    Panel2->setFixedHeight(41);
    Label1 = new QLabel(QStringLiteral("New IP address for zuk box:"), Panel2);
    const QSize caption = Label1->sizeHint();
    Label1->setGeometry(8, 8, std::max(125, caption.width()), std::max(13, caption.height()));
    // The caption may take more width than the layout gives it, up to a small
    // gap before the entry; a font wider still pushes the entry right instead
    // of cutting the caption short.
    constexpr int captionGap = 4;
    const int shift = std::max(0, Label1->geometry().right() + 1 + captionGap - 152);

    Edit1 = new QLineEdit(QStringLiteral("0.0.0.0"), Panel2);
    Edit1->setGeometry(152 + shift, 8, 121, 21);
    Edit1->setEnabled(false);
    Label1->setBuddy(Edit1);
    SpeedButton3 = speedButton(Panel2, {}, pictures::applyGlyph(), QRect(280 + shift, 8, 23, 22));
    Image1 = new QLabel(Panel2);
    Image1->setPixmap(pictures::zukPicture(devicePixelRatioF()));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->resize(105, 39);
    Panel2->installEventFilter(this);
    // Narrower, the picture at the right edge would cover the apply button
    // and the entry.
    constexpr int pictureGap = 8;
    Panel2->setMinimumWidth(SpeedButton3->geometry().right() + 1 + pictureGap + Image1->width() +
                            1);

    StaticText1 = new QLabel(QStringLiteral("Message Box:"), Panel1);
    StaticText1->setFixedHeight(17);
    ListBox1 = new LogView(Panel1);
    ListBox1->setModel(log_);
    ListBox1->setRowHeight(logItemHeight);
    // A few lines stay in view, and room for the scroll bar's arrows and slider.
    const int logFrame = 2 * ListBox1->frameWidth();
    ListBox1->setMinimumHeight(std::max(minimumLogRows * logItemHeight,
                                        ListBox1->verticalScrollBar()->minimumSizeHint().height()) +
                               logFrame);

    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(StaticText1);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(Panel2);
}

// The window opens where it was drawn, unless that is off the screen (at
// 200 % the drawn place is scaled too).
void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (placed_ || event->spontaneous())
        return;
    placed_ = true;
    const QRect frame(pos(), frameGeometry().size());
    const QPoint place = keepOnScreen(frame, screen()->availableGeometry());
    if (place != frame.topLeft())
        move(place);
}

// The picture keeps to the right edge of its panel as the window grows.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel2 && event->type() == QEvent::Resize)
        Image1->move(Panel2->width() - Image1->width() - 1, 1);
    return QWidget::eventFilter(watched, event);
}

void TForm1::connectHandlers()
{
    connect(SpeedButton1, &QToolButton::clicked, this, guarded([this] { SpeedButton1Click(); }));
    connect(SpeedButton2, &QToolButton::clicked, this, guarded([this] { SpeedButton2Click(); }));
    connect(SpeedButton3, &QToolButton::clicked, this, guarded([this] { SpeedButton3Click(); }));
    connect(Edit1, &QLineEdit::textChanged, this, guarded([this] { Edit1Change(); }));
    // Enter applies, as the apply button would.
    connect(Edit1, &QLineEdit::returnPressed, this, [this] {
        if (SpeedButton3->isEnabled())
            SpeedButton3->click();
    });
    connect(NMUDP1, &TNMUDP::OnDataReceived, this,
            guarded([this](QObject* Sender, int NumberBytes, const QString& FromIP, int Port) {
                NMUDP1DataReceived(Sender, NumberBytes, FromIP, Port);
            }));
}

void TForm1::TranslateToByteAdress(const QString& text, TAddressBytes& target)
{
    bootp::TranslateToByteAdress(text.toStdString(), target);
}

void TForm1::TranslateToStringAdress(TAddressBytes address, QString& text)
{
    text = QString::fromStdString(bootp::TranslateToStringAdress(address));
}

void TForm1::FormCreate()
{
    log_->clear();
    SpeedButton3->setEnabled(false);
}

void TForm1::SpeedButton1Click()
{
    try {
        openServicePort(*NMUDP1, bootpServerPort);
    } catch (...) {
        abandonStart();
        throw;
    }
    // From here this window holds the port: a second window of this user
    // that presses Start meanwhile is told so, not of some other server.
    servingNotice_->serve();
    NMUDP1->setRemotePort(bootpClientPort);
    log_->clear();

    // The window goes on while the address is looked for; requests wait in
    // the socket until there is an address to hand out.
    NMUDP1->holdDatagrams(true);
    SpeedButton1->setEnabled(false);
    Powersock1->LocalIP(guarded([this](const std::string& localIP) { completeStart(localIP); }),
                        guarded([this](const std::string& reason) {
                            abandonStart();
                            throw std::runtime_error(reason);
                        }));
}

void TForm1::completeStart(const std::string& localIP)
{
    try {
        log_->append("Listening on IP: " + localIP);
        bootp::TranslateToByteAdress(localIP, ServerIP);
    } catch (...) {
        abandonStart();
        throw;
    }

    NewIP = bootp::proposalFor(ServerIP);

    QString proposal;
    TranslateToStringAdress(NewIP, proposal);
    Edit1->setText(proposal);
    Edit1->setEnabled(true);
    SpeedButton1->setEnabled(false);
    SpeedButton3->setEnabled(false);
    // Off the button that just went grey, so that a second key press cannot
    // reach Close.
    Edit1->setFocus();
    NMUDP1->holdDatagrams(false);
}

// A start that fails leaves the tool idle, so no box is answered with an
// address that was never found.
void TForm1::abandonStart()
{
    servingNotice_->stop();
    NMUDP1->setLocalPort(0);
    SpeedButton1->setEnabled(true);
}

void TForm1::SpeedButton2Click()
{
    close();
}

void TForm1::SpeedButton3Click()
{
    SpeedButton3->setEnabled(false);
    const QString text = Edit1->text();
    // The conversion reads a NUL as the end of the text; pasted in, it would
    // hand out the address before it and ignore the rest unseen. Whatever
    // else cannot be seen is refused here too, so the message shows it.
    if (visibleControls(text) != text)
        throw bootp::invalidAddressError(visibleControls(text).toStdString());
    TranslateToByteAdress(text, NewIP);
}

void TForm1::Edit1Change()
{
    SpeedButton3->setEnabled(true);
}

void TForm1::NMUDP1DataReceived(QObject*, int, const QString&, int)
{
    // A reply that could not go out shows nothing: the box asks again.
    responder_->answerDatagram();
}
