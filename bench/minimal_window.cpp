// The least a Qt program does to put the station's picture into a file: one plain window of
// the panel's size, shown offscreen, grabbed and saved as PNG. bench_station measures the
// station's peak memory beside this program's.
#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: #c0c0c0;"));
    window.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    window.show();
    QApplication::processEvents();
    return window.grab().save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
}
