#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane Costing");
    QMainWindow window;
    window.setWindowTitle("Orvane Costing");
    window.resize(1400, 900);
    window.setMinimumSize(1024, 768);
    window.show();
    return app.exec();
}
