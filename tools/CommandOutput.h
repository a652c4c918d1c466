// What the command-line tools write: UTF-8 text to a stream, their usage, a failure.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace qmk::tools {

inline void print(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// The usage text on stderr; 2, the exit code of a wrong command line.
inline int usage(const char* text)
{
    std::fputs(text, stderr);
    return 2;
}

// "program: message" on stderr; the exit code given.
inline int fail(const char* program, const QString& message, int code = 1)
{
    print(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(program), message));
    return code;
}

} // namespace qmk::tools
