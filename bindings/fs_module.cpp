#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_fs_module(nb::module_ fs) {
  quorlin::set_doc(fs,
                   "Client filesystem access: storage backends, listfile databases, the\n"
                   "project-directory overlay and the FileSystem gateway.");
  quorlin::finalize_live_module(fs);
}

void register_fs_context_manager(nb::module_ top) { lookup_module(top, "fs"); }

}  // namespace ostrel_py
