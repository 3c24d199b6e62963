#include <nanobind/nanobind.h>

namespace nb = nanobind;

NB_MODULE(ostrel, m) {
  m.doc() =
      "Reading and writing World of Warcraft client files: client filesystem access\n"
      "(MPQ and CASC), listfile databases, and a project-directory overlay for\n"
      "modding.";
}
