#include <QApplication>
#include <QLabel>

// Placeholder window until the main window lands.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label("Lumentrace");
    label.show();
    return QApplication::exec();
}
