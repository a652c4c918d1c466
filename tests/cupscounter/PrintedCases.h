#pragma once
// Jobs and what they print on paper, as a reader counts it: the cases both CUPS paths are
// compared with (the print server's collector and the watcher's CUPS counter).

#include <QStringList>

namespace qmk::test {

struct Printed {
    const char* user;
    int documentPages;
    bool a3;
    QStringList options;
    // The truth: pages, sides, sheets; colour pages; the paper.
    int pages, sides, sheets, color;
    const char* paper;
};

// The queue's own paper (the generic PDF driver's default) where a job names none.
inline const Printed kPrinted[] = {
    {"nup2", 3, false, {"-o", "number-up=2"}, 3, 2, 2, 0, "Letter"},
    {"nup4duplex",
     3,
     false,
     {"-o", "number-up=4", "-o", "sides=two-sided-long-edge"},
     3,
     1,
     1,
     0,
     "Letter"},
    {"copies2duplex3",
     3,
     false,
     {"-n", "2", "-o", "sides=two-sided-long-edge"},
     6,
     6,
     4,
     0,
     "Letter"},
    {"copies2duplex5",
     5,
     false,
     {"-n", "2", "-o", "sides=two-sided-long-edge"},
     10,
     10,
     6,
     0,
     "Letter"},
    {"copies5duplex1",
     1,
     false,
     {"-n", "5", "-o", "sides=two-sided-long-edge"},
     5,
     5,
     5,
     0,
     "Letter"},
    {"plain", 3, false, {}, 3, 3, 3, 0, "Letter"},
    {"ranges", 5, false, {"-o", "page-ranges=2-4", "-o", "media=A4"}, 3, 3, 3, 0, "A4"},
    {"rangesnupduplex",
     5,
     false,
     {"-n", "2", "-o", "page-ranges=2-4", "-o", "number-up=2", "-o", "sides=two-sided-long-edge",
      "-o", "media=A4"},
     6,
     4,
     2,
     0,
     "A4"},
    {"a3color", 3, true, {"-o", "media=A3", "-o", "print-color-mode=color"}, 3, 3, 3, 3, "A3"},
    {"a3oddpwg", 5, true, {"-o", "media=iso_a3_297x420mm", "-o", "page-set=odd"}, 3, 3, 3, 0, "A3"},
    {"colorcopies",
     3,
     false,
     {"-n", "3", "-o", "sides=two-sided-short-edge", "-o", "print-color-mode=color"},
     9,
     9,
     6,
     9,
     "Letter"},
    {"colormodel", 2, false, {"-o", "ColorModel=RGB", "-o", "number-up=2"}, 2, 1, 1, 2, "Letter"},
    {"duplexoption", 3, false, {"-o", "Duplex=DuplexNoTumble", "-n", "2"}, 6, 6, 4, 0, "Letter"},
};

} // namespace qmk::test
