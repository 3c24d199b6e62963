/*
 * Writes a default-constructed object and reads the result into a second one, for root types of
 * five eras and group types of eight. Only success is checked, which shows that an empty object
 * already writes the chunks its own reader requires.
 */
#include <gtest/gtest.h>

#include "formats/wmo/wmo_group.h"
#include "formats/wmo/wmo_root.h"

using namespace ostrel;
using namespace ostrel::formats;

template <class T>
void touch() {
  T t;
  auto w = t.write();
  ASSERT_TRUE(w.has_value());
  T u;
  // The second read runs only if the first failed, to fetch its message.
  ASSERT_TRUE(u.read(*w).has_value()) << u.read(*w).error().message;
}

TEST(WmoRootSmoke, AllEras) {
  touch<wmo::root::detail::WMORoot<versions::vanilla>>();
  touch<wmo::root::detail::WMORoot<versions::legion>>();
  touch<wmo::root::detail::WMORoot<versions::bfa>>();
  touch<wmo::root::detail::WMORoot<versions::shadowlands>>();
  touch<wmo::root::detail::WMORoot<versions::the_war_within>>();
  touch<wmo::group::detail::WMOGroup<versions::vanilla>>();
  touch<wmo::group::detail::WMOGroup<versions::cata>>();
  touch<wmo::group::detail::WMOGroup<versions::mop>>();
  touch<wmo::group::detail::WMOGroup<versions::wod>>();
  touch<wmo::group::detail::WMOGroup<versions::legion>>();
  touch<wmo::group::detail::WMOGroup<versions::bfa>>();
  touch<wmo::group::detail::WMOGroup<versions::shadowlands>>();
  touch<wmo::group::detail::WMOGroup<versions::dragonflight>>();
}
