// The main of every test program: each process gets a working directory and a runtime
// directory of its own, so that test processes run in parallel by ctest never share the
// library's single-instance lock or its Log.txt.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    char pattern[] = "/tmp/toon-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir) {
        setenv("XDG_RUNTIME_DIR", dir, 1);
        if (chdir(dir) != 0) return 2;
    }
    const int result = RUN_ALL_TESTS();
    if (dir) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return result;
}
