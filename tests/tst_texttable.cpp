// The tool's own words and the modem's bytes turned into text: the English and Russian text
// table with its fallback, and the Windows-1251 decoding of what the modem sends.

#include "modemtext.h"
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

    // The first and the last row of the table, the captions, and the texts whose line feeds and
    // blanks belong to them (the log and the status line show them as they are).
    QTest::newRow("no_answer") << "no_answer"
                               << "No answer"
                               << "Нет ответа";
    QTest::newRow("select_file") << "select_file"
                                 << "Select one or more files to open"
                                 << "Выберете один или несколько файлов";
    QTest::newRow("firm_failed") << "firm_failed"
                                 << "File was not downloaded! Downloading is interrupted"
                                 << "Файл не был загружен! Загрузка прервана";
    QTest::newRow("delete_all_files") << "delete_all_files"
                                      << "Delete the files"
                                      << "Удалить файлы";
    QTest::newRow("conn_msg") << "conn_msg"
                              << "Connected to: "
                              << "Подключён к порту: ";
    QTest::newRow("file_names") << "file_names"
                                << "\nFile names: "
                                << "\nИмена файлов: ";
    QTest::newRow("firm_success") << "firm_success"
                                  << "File downloaded "
                                  << "Файл загружен ";
    QTest::newRow("file_not_found") << "file_not_found"
                                    << "The previous file was not found\n"
                                    << "Предыдущий файл не найден\n";
    QTest::newRow("file_found1") << "file_found1"
                                 << "The file was found and deleted\n"
                                 << "Файл был найден и удален\n";
    QTest::newRow("no_files_delete") << "no_files_delete"
                                     << "No files to delete\n"
                                     << "Нет файлов для удаления\n";
    QTest::newRow("big_file") << "big_file"
                              << "File too big. 7200 byte max!"
                              << "Загружаемый файл слишком большой. 7200 байт максимум!";
    QTest::newRow("bad_name") << "bad_name"
                              << "File name holds a quote or a control character!"
                              << "Имя файла содержит кавычку или управляющий символ!";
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
