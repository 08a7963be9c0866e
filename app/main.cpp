// Tessaro: a serial terminal and firmware updater for the Quenda readers.

#include <QApplication>

#include "app/tessaro_app.h"

namespace {
tessaro::CTessaroApp theApp;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    theApp.InitInstance();
    return 0;
}
