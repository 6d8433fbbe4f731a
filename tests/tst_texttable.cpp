// The tool's own words and the modem's bytes turned into text: the English and Russian text
// table with its fallback, and the Windows-1251 decoding of what the modem sends.

#include "modemtext.h"
#include "texttable.h"

#include <QTest>

namespace {

struct TableRow
{
    const char *key, *english, *russian;
};

// Every row of the table, in its order, each text exactly as the user must read it.
const TableRow textTable[] = {
    {"no_answer", "No answer", "Нет ответа"},
    {"conn_fail", "Can't connect to modem", "Ошибка подключения к модему!"},
    {"conn_success", "Modem is connected!", "Модем подключен!"},
    {"wrong_answer", "Wrong answer!", "Неверный ответ модема!"},
    {"connect_text", "Connect", "Соединиться"},
    {"port_closed", "Port is closed!", "Порт закрыт!"},
    {"conn_msg", "Connected to: ", "Подключён к порту: "},
    {"disconnect_text", "Disconnect", "Отключиться"},
    {"file_names", "\nFile names: ", "\nИмена файлов: "},
    {"error", "Error", "Ошибка"},
    {"no_files", "No files selected", "Ни один файл не был выбран"},
    {"all_done", "Firmware download was successful!", "Прошивка прошла успешно!"},
    {"cant_open", "Can't open the folder", "Ошибка открытия папки"},
    {"big_file", "File too big. 7200 byte max!",
     "Загружаемый файл слишком большой. 7200 байт максимум!"},
    {"file_not_found", "The previous file was not found\n", "Предыдущий файл не найден\n"},
    {"file_found", "The previous file was found and deleted\n",
     "Предыдущий файл был найден и удален\n"},
    {"downloading", "Downloading the file...", "Загрузка файла..."},
    {"firm_success", "File downloaded ", "Файл загружен "},
    {"firm_failed", "File was not downloaded! Downloading is interrupted",
     "Файл не был загружен! Загрузка прервана"},
    {"clear", "Clear", "Очистить"},
    {"download", "Download the firmware", "Загрузить прошивку"},
    {"no_files_delete", "No files to delete\n", "Нет файлов для удаления\n"},
    {"delete_all_files", "Delete the files", "Удалить файлы"},
    {"delete_ok", "All files are deleted", "Все файлы удалены"},
    {"file_found1", "The file was found and deleted\n", "Файл был найден и удален\n"},
    {"file_not_found1", "The file was not found\n", "Файл не найден\n"},
    {"scr_dis", "Script disabled", "Скрипт отключен"},
    {"scr_dis_button", "Disable script", "Отключить скрипт"},
    {"scr_en", "Script enabled", "Скрипт включен"},
    {"scr_en_button", "Enable script", "Включить скрипт"},
    {"delete_error", "Error. Repeat deleting", "Ошибка. Повторите удаление"},
    {"select_file", "Select one or more files to open", "Выберете один или несколько файлов"},
    {"bad_name", "File name holds a quote or a control character!",
     "Имя файла содержит кавычку или управляющий символ!"},
};

} // namespace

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

    for (const TableRow &row : textTable) {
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
