#pragma once
// The pid file "Retriever.pid" (Locations::retrieverPidFile), kept by a running qmkRetriever so
// that it can be found and stopped where no service manager runs it.

#include <QString>
#include <optional>

namespace qmk::RetrieverPidFile {

QString path();
bool write(qint64 pid);
void remove();
// The pid written there, if the file holds one.
std::optional<qint64> read();

} // namespace qmk::RetrieverPidFile
