#pragma once
// Local CASC storage reader (being written).

namespace ostrel::fs::casc {
class Storage {};
class File {};
}  // namespace ostrel::fs::casc
