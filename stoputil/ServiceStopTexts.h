#pragma once
// What qmkServiceStop says at each step, in its window or, without a display, on stderr.

#include <QString>

namespace qmk::servicestop {

inline QString stoppingText()
{
    return QStringLiteral("nwtRetriever(Service)を停止します。");
}
inline QString waitingText()
{
    return QStringLiteral("nwtRetriever(Service)を停止しています。");
}
inline QString wasStoppedText()
{
    return QStringLiteral("nwtRetriever(Service)は停止しています。");
}
inline QString stoppedText()
{
    return QStringLiteral("nwtRetriever(Service)を停止しました。");
}
inline QString notStoppedText()
{
    return QStringLiteral("nwtRetriever(Service)が停止しません。");
}

} // namespace qmk::servicestop
