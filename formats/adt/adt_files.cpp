/*
 * Forwards whole-tile reads and writes to read_tile and write_tile with fs::FileSystem as the
 * filesystem type, and instantiates both for each tile era.
 */
#include "formats/adt/adt_files.h"

#include "fs/file_system.h"

namespace ostrel::formats::adt::detail {

template <ClientVersion V>
Expected<> ADT<V>::read(fs::FileSystem& fs, const FileKey& key, AlphaFormat alpha) {
  return read_tile(*this, fs, key, alpha);
}

template <ClientVersion V>
Expected<> ADT<V>::write(fs::FileSystem& fs, const FileKey& key, AlphaFormat alpha) const {
  return write_tile(*this, fs, key, alpha);
}

// The template bodies are visible only in this source file, so an era added to adt_eras needs its
// own line below or its callers fail to link.
#define OSTREL_ADT_FILE_IO(v)                                                                   \
  template Expected<> ADT<v>::read(fs::FileSystem&, const FileKey&, AlphaFormat);               \
  template Expected<> ADT<v>::write(fs::FileSystem&, const FileKey&, AlphaFormat) const;

OSTREL_ADT_FILE_IO(versions::vanilla)
OSTREL_ADT_FILE_IO(versions::tbc)
OSTREL_ADT_FILE_IO(versions::wotlk)
OSTREL_ADT_FILE_IO(versions::cata)
OSTREL_ADT_FILE_IO(versions::bfa)

#undef OSTREL_ADT_FILE_IO

}  // namespace ostrel::formats::adt::detail
