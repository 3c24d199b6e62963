/*
 * Checks that three core headers compile together; the test itself always succeeds.
 */
#include <gtest/gtest.h>

#include "core/chunked_file.h"
#include "core/common_records.h"
#include "core/validation.h"

TEST(Core, Compiles) { SUCCEED(); }
