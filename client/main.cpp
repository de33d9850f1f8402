#include <QApplication>

#include "config.h"
#include "utils/logging.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kavoru::config();
    kavoru::setup_logging(kavoru::base_directory());
    kavoru::log::info("Client starting");
    return 0;
}
