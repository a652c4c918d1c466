// Takes the console lock through a socket and gives it back, for tests that run it as another
// user. Usage: console_lock_probe SOCKET
// Exit status: 0 granted, 1 refused, 2 anything else.

#include "shared/ConsoleLockClient.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    qmk::ConsoleLockClient client(1, QString::fromLocal8Bit(argv[1]));
    switch (client.acquire()) {
    case qmk::ConsoleLockClient::Result::Granted:
        client.release();
        return 0;
    case qmk::ConsoleLockClient::Result::Refused:
        return 1;
    default:
        std::fprintf(stderr, "%s\n", qPrintable(client.errorText()));
        return 2;
    }
}
