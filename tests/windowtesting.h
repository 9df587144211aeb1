#pragma once

// What the window tests share: the operator's actions, the states of the
// controls, and a reader of the error box.

#include "window/main.h"
#include "window/messagelogstore.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRawFont>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <vector>

inline std::vector<QString> logLines(TForm1& form)
{
    std::vector<QString> lines;
    for (std::size_t number = 0; number < form.messageLog().lineCount(); ++number)
        lines.push_back(form.messageLog().line(number));
    return lines;
}

inline void typeAddress(TForm1& form, const QString& text)
{
    form.Edit1->setFocus();
    QTest::keyClick(form.Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.Edit1, text);
}

struct Enabled {
    bool start, edit, apply;
    bool operator==(const Enabled&) const = default;
};

inline Enabled enabledStates(const TForm1& form)
{
    return {form.SpeedButton1->isEnabled(), form.Edit1->isEnabled(),
            form.SpeedButton3->isEnabled()};
}

constexpr Enabled idle = {true, false, false};
constexpr Enabled serving = {false, true, false};
constexpr Enabled edited = {false, true, true};

namespace QTest {
template <> inline char* toString(const Enabled& states)
{
    return qstrdup(qPrintable(QStringLiteral("start %1, edit %2, apply %3")
                                  .arg(states.start)
                                  .arg(states.edit)
                                  .arg(states.apply)));
}
} // namespace QTest

struct ErrorBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The message is drawn as the characters it holds, not as markup.
    bool plain = false;
    // Every character of it has a glyph in the font the box draws it with.
    bool drawable = false;
};

// Whether the box's message label draws its text as it is, as the operator
// reads it: a label left to guess renders "<b>1</b>" as a bold 1.
inline bool drawnAsPlainText(const QMessageBox& box)
{
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || label->text() != box.text())
        return false;
    return label->textFormat() == Qt::PlainText ||
           (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// Whether the label's own font has a glyph for every character of the box's
// message: one it lacks is drawn as an empty box, or as nothing.
inline bool drawnWhole(const QMessageBox& box)
{
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return false;
    const QRawFont font = QRawFont::fromFont(label->font());
    const QList<uint> characters = box.text().toUcs4();
    return font.isValid() && std::all_of(characters.cbegin(), characters.cend(), [&](uint c) {
               return c == ' ' || font.supportsCharacter(char32_t(c));
           });
}

// Runs an action during which a message box comes up, and hands the box to
// HANDLE, which reads it and answers it.
inline void withMessageBox(const std::function<void(QMessageBox&)>& handle,
                           const std::function<void()>& action)
{
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        handle(*box);
    });
    poll.start();
    action();
}

// Runs an action that raises the error box, reads the box as the operator
// sees it and presses its OK button.
inline ErrorBox answerErrorBox(const std::function<void()>& action)
{
    ErrorBox seen;
    withMessageBox(
        [&](QMessageBox& box) {
            seen = {true,       box.windowTitle(),     box.text(),
                    box.icon(), drawnAsPlainText(box), drawnWhole(box)};
            QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
        },
        action);
    return seen;
}
