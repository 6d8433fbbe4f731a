// The tool's own words and the modem's bytes turned into text: the English and Russian text
// table with its fallback, and the Windows-1251 decoding of what the modem sends. The expected
// texts are the test support's, which the window tests check in both languages too.

#include "modemtext.h"
#include "testsupport.h"
#include "texttable.h"

#include <QTest>

class TestTextTable : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void unknownKeyGivesFailureText_data();
    void unknownKeyGivesFailureText();
    void decodesWindows1251_data();
    void decodesWindows1251();
    void decodesUpToTheTerminatingZero();
};

void TestTextTable::lookup_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");

    for (const ToolText &row : toolTexts()) {
        QTest::newRow(row.key) << QString::fromLatin1(row.key) << QString::fromUtf8(row.english)
                               << QString::fromUtf8(row.russian);
    }
}

void TestTextTable::lookup()
{
    QFETCH(QString, key);
    QFETCH(QString, english);
    QFETCH(QString, russian);

    QCOMPARE(englishText(key), english);
    QCOMPARE(russianText(key), russian);
}

void TestTextTable::unknownKeyGivesFailureText_data()
{
    QTest::addColumn<QString>("key");

    QTest::newRow("empty") << QString();
    QTest::newRow("one capital letter") << "No_answer";
    QTest::newRow("all capitals") << "NO_ANSWER";
    QTest::newRow("plural of select_file") << "select_files";
    QTest::newRow("prefix of a key") << "conn";
    QTest::newRow("trailing blank") << "clear ";
    QTest::newRow("a text, not a key") << "Clear";
}

void TestTextTable::unknownKeyGivesFailureText()
{
    QFETCH(QString, key);

    QCOMPARE(englishText(key),
             QStringLiteral("File was not downloaded! Downloading is interrupted"));
    QCOMPARE(russianText(key), QStringLiteral("Файл не был загружен! Загрузка прервана"));
}

void TestTextTable::decodesWindows1251_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("capital A") << QByteArray("\xC0") << QString(QChar(0x0410));
    QTest::newRow("alphabet ends")
        << QByteArray("\xC0\xDF\xE0\xFF") << QStringLiteral("\u0410\u042F\u0430\u044F");
    QTest::newRow("yo and numero") << QByteArray("\xA8\xB8\xB9") << QStringLiteral("Ёё№");
    QTest::newRow("ascii as it is") << QByteArray("\r\nAT#LSCRIPT: \"main.pyo\",12\r\nOK\r\n")
                                    << QStringLiteral("\r\nAT#LSCRIPT: \"main.pyo\",12\r\nOK\r\n");
    QTest::newRow("markup stays text")
        << QByteArray("<b>\xC0</b> & OK") << QStringLiteral("<b>\u0410</b> & OK");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestTextTable::decodesWindows1251()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(decodeModemText(bytes), text);
}

// A reply buffer holds the first burst, then a zero byte, then whatever an earlier reply left.
void TestTextTable::decodesUpToTheTerminatingZero()
{
    const char buffer[] = "\r\nOK\xC0\r\n\0old reply";
    QCOMPARE(decodeModemText(buffer), QStringLiteral("\r\nOK\u0410\r\n"));
}

QTEST_MAIN(TestTextTable)
#include "tst_texttable.moc"
