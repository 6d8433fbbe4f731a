/*
 * Maps a text key to one row of a fixed table holding an English and a Russian string, and hands
 * back either column as a QString decoded from UTF-8. Both public lookups go through rowFor, a
 * linear scan in table order, so each call costs one pass over the table and builds a fresh
 * QString. A key that matches no row falls back to the "firm_failed" row.
 */
#include "texttable.h"

namespace {

// One table row: the key the callers pass, then its two translations as UTF-8 literals.
struct TextRow
{
    const char *key;
    const char *english;
    const char *russian;
};

// Compared in this order; the source is UTF-8, so the Russian column reads as written.
constexpr TextRow textTable[] = {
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
    // A file whose name would change the command the modem receives is refused.
    {"bad_name", "File name holds a quote or a control character!",
     "Имя файла содержит кавычку или управляющий символ!"},
};

// Returns the first row whose key equals the given one exactly (case matters). If two rows shared
// a key, the earlier row would always win.
const TextRow &rowFor(const QString &key)
{
    for (const TextRow &row : textTable) {
        if (key == QLatin1String(row.key))
            return row;
    }
    // No row matched, so the scan runs again for the "firm_failed" row. This gives an unknown key
    // a visible failure text in both languages rather than an empty one.
    for (const TextRow &row : textTable) {
        if (qstrcmp(row.key, "firm_failed") == 0)
            return row;
    }
    // Reached only if "firm_failed" were removed from the table. That row must stay for the
    // fallback to hold.
    Q_UNREACHABLE();
}

} // namespace

QString englishText(const QString &key)
{
    // The literal is decoded on each call. For example, englishText("clear") yields "Clear", and
    // an unknown key yields the firm_failed text.
    return QString::fromUtf8(rowFor(key).english);
}

QString russianText(const QString &key)
{
    return QString::fromUtf8(rowFor(key).russian);
}
