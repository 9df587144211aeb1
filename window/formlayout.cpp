// The form's controls and where they stand; what they do is in main.cpp.

#include "window/formfont.h"
#include "window/guard.h"
#include "window/guide.h"
#include "window/logview.h"
#include "window/main.h"
#include "window/messagelogstore.h"
#include "window/pictures.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int logItemHeight = 13;
constexpr int minimumLogRows = 3;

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

// The controls where they were drawn, in the window's own font.
void TForm1::createControls()
{
    setWindowTitle(QStringLiteral("zuk - BOOTP Server Tool"));
    setFont(formFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    createPanels();
    createToolBar();
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFixedHeight(19);
    createHelp();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Panel1, 1);
    layout->addWidget(StatusBar1);

    describeControls();
    move(216, 260);
    resize(552, 216);
}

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
                            "67\nfrom the box's network, ordinary PCs' requests too.\nWhile "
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
    describe(VersionText, "VersionText", QStringLiteral("Version ") + programVersion(),
             QStringLiteral("BOOTP Server Tool ") + programVersion());
    describe(HelpButton, "HelpButton", QStringLiteral("Help"),
             QStringLiteral("The operator's guide (F1) and the program's version and licence"));
}

// The version, always in view, and the way to the guide and the About box
// for the mouse; F1 opens the guide too.
void TForm1::createHelp()
{
    VersionText = new QLabel(shortVersion(), StatusBar1);
    HelpButton = new QToolButton(StatusBar1);
    HelpButton->setText(QStringLiteral("Help"));
    HelpButton->setAutoRaise(true);
    HelpButton->setFocusPolicy(Qt::TabFocus);
    HelpButton->setFixedHeight(17);
    auto* menu = new QMenu(HelpButton);
    QAction* guide = menu->addAction(QStringLiteral("&Operator's guide"));
    guide->setShortcut(QKeySequence::HelpContents);
    guide->setShortcutContext(Qt::WindowShortcut);
    connect(guide, &QAction::triggered, this, guarded([this] { openGuide(this, guideFile()); }));
    connect(menu->addAction(QStringLiteral("&About BOOTP Server Tool")), &QAction::triggered, this,
            guarded([this] { showAbout(this); }));
    // The menu opens above the button, as a status bar's menus do; the
    // button draws no arrow, which the bar's height has no room for.
    connect(HelpButton, &QToolButton::clicked, menu, [this, menu] {
        const QPoint corner = HelpButton->mapToGlobal(QPoint(0, 0));
        menu->popup(corner - QPoint(0, menu->sizeHint().height()));
    });
    // The shortcut works from anywhere in the window, the menu closed.
    addAction(guide);
    StatusBar1->addPermanentWidget(VersionText);
    StatusBar1->addPermanentWidget(HelpButton);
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
    ListBox1->setLog(log_.get());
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

// The picture keeps to the right edge of its panel as the window grows.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel2 && event->type() == QEvent::Resize)
        Image1->move(Panel2->width() - Image1->width() - 1, 1);
    return QWidget::eventFilter(watched, event);
}
