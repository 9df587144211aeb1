/*
 * Raises error boxes through the application's ShowException and checks what the user gets: the
 * final dot, text drawn as plain characters, and a command that can be copied. The first test pins
 * errorBoxText to literal results, and the later ones use it to build the text they expect. The
 * fixture borrows the application object that main creates, so that object must exist before the
 * test and outlive it.
 */
#include "app/application.h"
#include "windowtesting.h"

#include <QClipboard>
#include <QPushButton>
#include <QTest>

class TestErrorBox : public QObject {
    Q_OBJECT

    TApplication& application;

public:
    explicit TestErrorBox(TApplication& application) : application(application) {}

private slots:
    void errorBoxAddsFinalDot_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Failed"
                                << "Failed.";
        QTest::newRow("dot already") << "Failed."
                                     << "Failed.";
        // The expected results fit one rule: a dot is added when the last character sorts after
        // '.'. The quote (0x27) sorts before the dot (0x2E) and gets none; the slash (0x2F) sorts
        // after it and gets one.
        QTest::newRow("quote sorts before dot") << "in 'x'"
                                                << "in 'x'";
        QTest::newRow("slash sorts after dot") << "in /tmp/"
                                               << "in /tmp/.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void errorBoxAddsFinalDot()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }

    // What the box quotes (a typed text, a program's name) is drawn as its
    // characters, never as markup.
    void showsTheMessageAsPlainText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("bold") << "'<b>1</b>' ist kein gültiger Integerwert";
        QTest::newRow("heading") << "'<h1>10</h1>.0.0.7' is not a valid IPv4 address";
        QTest::newRow("entity") << "UDP port 67 is already in use by a&amp;b (process 7)";
        QTest::newRow("line break") << "in use by <br>x (process 7)";
    }

    void showsTheMessageAsPlainText()
    {
        QFETCH(QString, message);
        const ErrorBox box = answerErrorBox([&] { application.ShowException(message); });
        QVERIFY(box.shown);
        QCOMPARE(box.text, errorBoxText(message));
        // Equal text does not settle this, since the same string could still be drawn as markup.
        QVERIFY(box.plain);
    }

    // A command that mends the error stands alone on the box's last line and
    // is copied as it is, with no sentence's full stop after it; copying
    // leaves the box open.
    void offersTheCommandToCopy_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("ends in a quote") << "/sbin/setcap cap_net_bind_service=+ep '/opt/b/opener'";
        // This row catches a dot added to the whole text: after a letter it would show, after the
        // quote above it would not.
        QTest::newRow("ends in a letter") << "apt-get install libcap2-bin";
    }

    void offersTheCommandToCopy()
    {
        QFETCH(QString, command);
        const QString message = QStringLiteral("Run the command below as root, then press "
                                               "\"Start service\" again");
        // A known other text, so the last clipboard check passes only if the click wrote the
        // command.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QString text;
        bool openAfterCopy = false;
        withMessageBox(
            [&](QMessageBox& box) {
                text = box.text();
                QPushButton* copy = nullptr;
                for (QAbstractButton* button : box.buttons()) {
                    // The match is on the exact label; a changed caption leaves copy null and
                    // fails the check below.
                    if (button->text() == QLatin1String("Copy command"))
                        copy = qobject_cast<QPushButton*>(button);
                }
                QVERIFY2(copy, "the box has no \"Copy command\" button");
                QTest::mouseClick(copy, Qt::LeftButton);
                // Runs the event loop so that a close queued by the click takes effect before
                // visibility is read.
                QTest::qWait(50);
                openAfterCopy = box.isVisible();
                QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
            },
            [&] { application.ShowException(message, command); });

        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.back(), command);
        // The message ends in "again" and so gains its dot, then comes one empty line, then the
        // bare command.
        QCOMPARE(text, errorBoxText(message) + "\n\n" + command);
        QCOMPARE(QGuiApplication::clipboard()->text(), command);
        QVERIFY2(openAfterCopy, "copying the command closed the box");
    }
};

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
    TestErrorBox test(Application);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
