// The main of the test programs without a window: files are mapped as the programs map them, with
// the guard against files that shrink under them.

#include "core/mappedfile.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    kelvornis::installTruncationGuard();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
