#include <QApplication>

#include "config.h"
#include "ui/app.h"
#include "ui/theme.h"
#include "utils/logging.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Windows come and go between screens; only the main window's end ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    kavoru::config();  // loaded before the log is set up
    kavoru::setup_logging(kavoru::config().directory());
    kavoru::theme::apply(app);

    kavoru::ui::App shell;
    shell.start();
    return app.exec();
}
