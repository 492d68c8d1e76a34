#pragma once
// What -r prints: the problems of the recovery walk on the standard error as
// they are met, and the closing line of an archive that needed it.
#include "command.h"
#include "vrax/vrax.h"

namespace vrax {

// One line per problem; a run of missing tracks makes one line.
class ProblemPrinter {
public:
    void print(const vrax_problem& problem);
    // Prints what is held back (a run of missing tracks).
    void flush();

private:
    void line(const char* text);
    int missing_first_ = -1;
    int missing_last_ = -1;
};

// The closing line, e.g. "File GAME.dms was unpacked to GAME.adf with 2
// damaged tracks: 37 38", for t, u, z and x; null names show as "stdin" and
// "stdout".
void print_recovered(Command command, const char* input_name, const char* output_name,
                     const vrax_recovery& recovery);

}  // namespace vrax
