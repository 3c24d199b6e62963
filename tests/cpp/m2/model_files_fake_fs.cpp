// The model and skeleton roads over the tests' in-memory filesystem,
// instantiated once for every test of this folder, with the reading steps
// the tests call on their own.
#include "formats/m2/model_files.h"
#include "wdt/fake_file_system.h"

using ostrel::test::FakeFileSystem;
namespace m2d = ostrel::formats::m2::detail;

// Takes the era alone, so that its name can be handed to OSTREL_M2_MODEL_ERAS; the filesystem type
// is fixed here.
#define OSTREL_M2_FAKE_ROADS(V) OSTREL_M2_MODEL_ROADS(, V, FakeFileSystem)
// Instantiates one reading step by name, because the read tests call it directly to see what a
// failed step leaves behind. The semicolon is part of the macro, so its uses below carry none.
#define OSTREL_M2_FAKE_MONOLITHIC(V) \
  template ostrel::Expected<> m2d::M2<V>::_read_monolithic<FakeFileSystem>(FakeFileSystem&, const ostrel::FileKey&, \
                                                                          ostrel::formats::m2::ByteView);
// The counterpart for chunked files. Legion is instantiated for both forms, since its models may
// be bare MD20 images or chunk streams.
#define OSTREL_M2_FAKE_CHUNKED(V) \
  template ostrel::Expected<> m2d::M2<V>::_read_chunked<FakeFileSystem>(FakeFileSystem&, const ostrel::FileKey&, \
                                                                       ostrel::formats::m2::ByteView);

namespace ostrel {
// These definitions stand inside ostrel because an explicit instantiation has to be in a namespace
// that encloses its template.
OSTREL_M2_MODEL_ERAS(OSTREL_M2_FAKE_ROADS)
OSTREL_M2_FAKE_MONOLITHIC(versions::wotlk)
OSTREL_M2_FAKE_MONOLITHIC(versions::cata)
OSTREL_M2_FAKE_MONOLITHIC(versions::wod)
OSTREL_M2_FAKE_MONOLITHIC(versions::legion)
OSTREL_M2_FAKE_CHUNKED(versions::legion)
OSTREL_M2_FAKE_CHUNKED(versions::bfa)
OSTREL_M2_FAKE_CHUNKED(versions::shadowlands)
OSTREL_M2_FAKE_CHUNKED(versions::dragonflight)
OSTREL_M2_FAKE_CHUNKED(versions::the_war_within)
template Expected<> m2d::M2<versions::legion>::_write_anim_files<FakeFileSystem>(
    FakeFileSystem&, const formats::m2::SatellitePaths&, const formats::m2::AnimBuffers&,
    formats::m2::chunked::M2ChunkedFile<versions::legion>&) const;
// The tests' Skeleton alias names the Legion instance, so that one is enough here.
template Expected<> m2d::Skeleton<versions::legion>::_read_files<FakeFileSystem>(FakeFileSystem&, const FileKey&);
template Expected<> m2d::Skeleton<versions::legion>::_write_files<FakeFileSystem>(FakeFileSystem&,
                                                                                  const FileKey&) const;
}  // namespace ostrel
