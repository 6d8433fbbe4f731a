/*
 * Starts the application and fits its font to the form before the window is built.
 */
#include "fontfit.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    fitApplicationFont();
    MainWindow window;
    window.show();
    return application.exec();
}
