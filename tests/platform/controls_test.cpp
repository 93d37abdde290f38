/*
 * One test that succeeds unconditionally: it shows only that this builds.
 */
#include <gtest/gtest.h>

#include "platform/controls.h"
#include "support/virtual_clock.h"

using namespace plix;

TEST(Smoke, Builds) { SUCCEED(); }
