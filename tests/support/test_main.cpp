// Test main: the internal archive's load-time constructor runs only when its
// object is linked in, so the main makes the module state explicit.
#include <gtest/gtest.h>

#include "api/lifecycle.h"

int main(int argc, char** argv) {
    zuclr::ModuleAttach();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
