#pragma once
// What the terrain registrars (formats.adt, formats.wdl, formats.wdt and
// their family steps) share: the documentation pages their class
// docstrings point to and the registrars they call in one another.
#include <nanobind/nanobind.h>

#include <string>

namespace ostrel_py::terrain {

namespace nb = nanobind;

inline constexpr const char* adt_page = "https://wowdev.wiki/ADT/v18";
inline constexpr const char* mcnk_page = "https://wowdev.wiki/ADT/v18#MCNK_chunk";
inline constexpr const char* mhdr_page = "https://wowdev.wiki/ADT/v18#MHDR_chunk";
inline constexpr const char* wdl_page = "https://wowdev.wiki/WDL/v18";
inline constexpr const char* wdt_page = "https://wowdev.wiki/WDT";

// "<text> See<separator><page>.": the closing pointer of a class docstring.
inline std::string see(const char* text, const char* separator, const char* page) {
  return std::string(text) + " See" + separator + page + ".";
}

// Inside register_adt_module / register_wdl_module / register_wdt_module.
void register_adt_chunks(nb::module_ chunks);
void register_wdl_chunks(nb::module_ chunks);
void register_wdt_fogs_module(nb::module_ fogs);
void register_wdt_lights_module(nb::module_ lights);
void register_wdt_mpv_module(nb::module_ mpv);
void register_wdt_occlusion_module(nb::module_ occlusion);

}  // namespace ostrel_py::terrain
