#pragma once
// What every WDL test file starts with: the entity, the byte builders and
// one short name per era.
#include <gtest/gtest.h>

#include "formats/wdl/wdl.h"
#include "wdl/wdl_fixture.h"
#include "wdt/entity_io.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::test;
using wdl::detail::WDL;

using Vanilla = WDL<versions::vanilla>;
using Tbc = WDL<versions::tbc>;
using Legion = WDL<versions::legion>;
using Bfa = WDL<versions::bfa>;
using Sl = WDL<versions::shadowlands>;
using Tww = WDL<versions::the_war_within>;
