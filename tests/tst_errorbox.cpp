#include "app/application.h"

#include <QTest>

class TestErrorBox : public QObject {
    Q_OBJECT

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
};

QTEST_APPLESS_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
