#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_formats_namespace(nb::module_ formats) {
  quorlin::set_doc(formats,
                   "Client file formats: chunked binary serialization with byte-perfect\n"
                   "round-trips. Each format submodule holds one class per format era and an\n"
                   "abstract family class whose for_version factory picks the era class.");
  register_adt_module(quorlin::create_submodule(formats, "adt"));
  register_common_module(quorlin::create_submodule(formats, "common"));
  register_m2_module(quorlin::create_submodule(formats, "m2"));
  register_wdl_module(quorlin::create_submodule(formats, "wdl"));
  register_wdt_module(quorlin::create_submodule(formats, "wdt"));
  register_wmo_module(quorlin::create_submodule(formats, "wmo"));
  register_blp_module(quorlin::create_submodule(formats, "blp"));
  quorlin::finalize_live_module(formats);
}

void register_common_module(nb::module_ common) { quorlin::finalize_live_module(common); }

}  // namespace ostrel_py
