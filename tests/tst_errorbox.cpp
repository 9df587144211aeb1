#include "app/application.h"
#include "windowtesting.h"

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
        QVERIFY(box.plain);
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
