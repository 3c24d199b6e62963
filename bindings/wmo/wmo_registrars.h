#pragma once
// The registrars of the formats.wmo module tree and the texts its classes
// share. Each registrar creates its classes, then its submodules, then the
// members of its classes, so that every class a member names exists first.
#include <nanobind/nanobind.h>

namespace ostrel_py {

namespace nb = nanobind;

void register_wmo_group_module(nb::module_ group);
void register_wmo_group_chunks(nb::module_ chunks);
void register_wmo_root_module(nb::module_ root);
void register_wmo_root_chunks(nb::module_ chunks);

// The public reference page that the family and era docstrings point to.
#define OSTREL_WMO_REFERENCE "https://wowdev.wiki/WMO"

inline constexpr const char* wmo_mver_doc = "The WMO format version; 17 for every supported client.";

}  // namespace ostrel_py
