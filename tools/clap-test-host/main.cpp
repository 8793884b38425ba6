// ostrel-clap-test-host: runs the validation pass over one CLAP binary, prints one line per
// check, the scan time and "N passed, N failed", and exits non-zero when anything failed.

#include "Validation.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s path/to/plugin.clap\n", argc > 0 ? argv[0] : "ostrel-clap-test-host");
        return 2;
    }

    const auto report = ostrel::testhost::validate (argv[1]);
    int passed = 0, failed = 0;
    for (const auto& result : report.results)
    {
        if (result.problem.empty())
        {
            ++passed;
            std::printf ("PASS %s\n", result.name.c_str());
        }
        else
        {
            ++failed;
            std::printf ("FAIL %s: %s\n", result.name.c_str(), result.problem.c_str());
        }
    }
    std::printf ("scan time: %.1f ms\n", report.scanMilliseconds);
    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
