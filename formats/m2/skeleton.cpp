/*
 * Gives the public filesystem read and write their bodies, which forward to the templated
 * versions, and instantiates the 7.3.5 skeleton for fs::FileSystem.
 */
#include "formats/m2/skeleton.h"

#include "formats/m2/skeleton_files.h"
#include "fs/file_system.h"

namespace ostrel::formats::detail {
OSTREL_CHUNK_WALKS(, ostrel::formats::m2::detail::Skeleton<ostrel::versions::legion>)
}  // namespace ostrel::formats::detail

namespace ostrel::formats::m2::detail {

template <ClientVersion V>
Expected<> Skeleton<V>::read(fs::FileSystem& fs, const FileKey& key) {
  return _read_files(fs, key);
}

template <ClientVersion V>
Expected<> Skeleton<V>::write(fs::FileSystem& fs, const FileKey& key) const {
  return _write_files(fs, key);
}

template struct Skeleton<versions::legion>;
// Instantiating the struct does not instantiate its member templates, so these two are named
// separately, matching the extern declarations in skeleton.h.
template Expected<> Skeleton<versions::legion>::_read_files<fs::FileSystem>(fs::FileSystem&, const FileKey&);
template Expected<> Skeleton<versions::legion>::_write_files<fs::FileSystem>(fs::FileSystem&, const FileKey&) const;

}  // namespace ostrel::formats::m2::detail
