// Runs the fuzz target on a fixed set of random and framed inputs, so that the ordinary test run
// exercises it without a fuzzing engine.

#include <QByteArray>
#include <QRandomGenerator>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main()
{
    QRandomGenerator rng(4242);
    const int runs = 20000;
    for (int i = 0; i < runs; ++i) {
        QByteArray input(rng.bounded(1, 1200), '\0');
        for (char& b : input) {
            const int r = rng.bounded(16);
            b = r == 0   ? '\x02'
                : r == 1 ? '\x03'
                : r < 6  ? char(0x81 + rng.bounded(0x7c))
                         : char(rng.bounded(256));
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                               size_t(input.size()));
    }
    std::printf("%d passed, 0 failed\n", runs);
    return 0;
}
