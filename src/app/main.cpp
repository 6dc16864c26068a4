#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Veltrona : la fenêtre n’est pas encore construite.\n";
    return 0;
}
