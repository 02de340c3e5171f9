// corpus.h: where the public test files live (shared/corpus beside the checkout). A checkout
// without them skips the tests that read them; under CI (CI set) their absence is a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string kCorpusDir = std::string(TOON_SHARED_DIR) + "/corpus/x/";

#define REQUIRE_CORPUS()                                                                  \
    do {                                                                                  \
        if (!std::filesystem::is_directory(kCorpusDir)) {                                 \
            if (std::getenv("CI")) FAIL() << "public test files missing: " << kCorpusDir; \
            GTEST_SKIP() << "public test files not found at " << kCorpusDir;              \
        }                                                                                 \
    } while (0)
