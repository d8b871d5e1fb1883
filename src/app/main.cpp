/*
 * Shows the main window and runs Qt's event loop.
 */
#include "app/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rutlab"));
    // A widget needs the QApplication to exist first.
    Form1 w;
    w.show();
    return app.exec();
}
