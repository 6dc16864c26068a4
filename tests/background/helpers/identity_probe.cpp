// Prints the identifier the running program's own file name stands for, or "none".
#include "platform/ProgramIdentity.h"

#include <QTextStream>

int main()
{
    const std::optional<QString> identifier = veltrona::program::runningIdentifier();
    QTextStream(stdout) << (identifier ? *identifier : QStringLiteral("none")) << '\n';
    return 0;
}
