/*
 * Provides the single instantiation of the three root eras and their chunk walks, which wdt_root.h
 * declares extern.
 */
#include "formats/wdt/wdt_root.h"

namespace ostrel::formats::wdt::root::detail {

template struct WDTRoot<versions::vanilla>;
template struct WDTRoot<versions::bfa>;
template struct WDTRoot<versions::shadowlands>;

}  // namespace ostrel::formats::wdt::root::detail

namespace ostrel::formats::detail {
OSTREL_WDT_ROOT_WALKS()
}  // namespace ostrel::formats::detail
