#pragma once
// The sample database the console's benchmarks read, named by QMK_BENCH_DATABASE (qmksample
// makes one). There is no default: without it the benchmark says so and ends.

#include <QString>
#include <cstdio>
#include <cstdlib>

namespace qmk::bench {

inline QString sampleDatabase()
{
    const QString path = qEnvironmentVariable("QMK_BENCH_DATABASE");
    if (path.isEmpty()) {
        std::fprintf(stderr, "Set QMK_BENCH_DATABASE to a sample print database"
                             " (qmksample makes one).\n");
        std::exit(2);
    }
    return path;
}

} // namespace qmk::bench
