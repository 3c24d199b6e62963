// CascStorage over storages written by the fixture builder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "casc/storage_builder.h"
#include "core/format.h"
#include "fs/casc_storage.h"

using namespace ostrel;
using ostrel::fs::CascStorage;
namespace fx = casc_fixture;
namespace stdfs = std::filesystem;

namespace {

// An encrypted chunk carries one of these names to say which key it needs. The tests register the
// first key through a text list and the second through add_encryption_key, so both ways of adding
// a key are exercised.
constexpr u64 salsa_key_name = 0xFA505078126ACB3Eull;
constexpr u64 arc4_key_name = 0x0123456789ABCDEFull;
// These bytes must equal the hex digits in salsa_key_line. The builder encrypts with this array,
// while the storage gets its key from the line, so changing only one of them makes file 103
// unreadable after the import.
const fx::Key salsa_key = {0xBD, 0xC5, 0x18, 0x62, 0xAB, 0xED, 0x79, 0xB2,
                           0xDE, 0x48, 0xC8, 0xE7, 0xE6, 0x6C, 0x62, 0x00};
const fx::Key arc4_key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// A complete line of a key list: key name in hex, a space, the 16 key bytes in hex, and the
// newline. Because the newline is included, a test can put another line directly behind it.
const std::string salsa_key_line = "FA505078126ACB3E BDC51862ABED79B2DE48C8E7E66C6200\n";

// Fields not set here keep the builder's defaults. Callers adjust locale flags, content flags,
// framing, locality or claimed size on the returned value before they add it to a spec.
fx::FileSpec file(u32 fdid, std::string name, std::vector<fx::Chunk> chunks) {
  fx::FileSpec f;
  f.fdid = fdid;
  f.name = std::move(name);
  f.chunks = std::move(chunks);
  return f;
}

fx::FileSpec text_file(u32 fdid, std::string name, std::string_view text) {
  return file(fdid, std::move(name), {fx::raw(fx::bytes_of(text))});
}

// Turns a raw chunk into an encrypted one. The mode becomes the cipher letter, 'S' or 'A', and
// inner 'Z' says that the plaintext under the cipher is a zlib block, so a read has to decrypt
// first and inflate second.
fx::Chunk encrypted(char cipher, std::string_view text, u64 key_name, const fx::Key& key) {
  fx::Chunk c = fx::raw(fx::bytes_of(text));
  c.mode = cipher;
  c.inner = 'Z';
  c.key_name = key_name;
  c.key = key;
  return c;
}

// The files every storage of these tests holds.
std::vector<fx::FileSpec> sample_files() {
  // Push order matters. File 100 has to stay first because the damage test alters the entry at
  // offset 0, and the pairs sharing ids 106 and 108 depend on which entry the manifest lists
  // first.
  std::vector<fx::FileSpec> files;
  files.push_back(text_file(100, "World/Maps/Azeroth/Azeroth.wdt", "single raw block"));
  // Three blocks in two modes that a read must join in order: 3000 + 5 + 3 = 3008 bytes.
  files.push_back(file(101, "Interface/Icons/X.blp",
                       {fx::zlib(fx::Bytes(3000, 'z')), fx::raw(fx::bytes_of("|raw|")), fx::zlib(fx::bytes_of("end"))}));
  // One raw block without payload. Reading it has to succeed with zero bytes, which is different
  // from a missing file.
  files.push_back(file(102, "empty.txt", {fx::raw({})}));
  // The clear block precedes the encrypted one, so a read without the key meets readable bytes
  // first and must still fail as a whole instead of returning "clear ".
  files.push_back(file(103, "secret.db2", {fx::raw(fx::bytes_of("clear ")), encrypted('S', "salsa", salsa_key_name, salsa_key)}));
  files.push_back(file(104, "arc4.db2", {encrypted('A', "arc four", arc4_key_name, arc4_key)}));
  // The root knows id 105 but its content is not stored. Reads report it as not found, exists is
  // false and enumeration leaves it out.
  auto remote = text_file(105, "remote.m2", "not stored here");
  remote.local = false;
  files.push_back(remote);
  // Two entries share id 106 and the name, and differ only in locale. English is pushed first,
  // which makes it the fallback for a locale that has no entry.
  auto en = text_file(106, "sound/speech.ogg", "english");
  en.locale_flags = fx::locale::enUS;
  auto de = text_file(106, "sound/speech.ogg", "deutsch");
  de.locale_flags = fx::locale::deDE;
  auto de_only = text_file(107, "sound/nur.ogg", "nur deutsch");
  de_only.locale_flags = fx::locale::deDE;
  // The low violence variant goes in before the regular one, so a lookup that simply took the
  // first entry of id 108 would return the wrong text.
  auto gore = text_file(108, "creature/gore.m2", "low violence");
  gore.content_flags = 0x80;
  files.push_back(en);
  files.push_back(de);
  files.push_back(de_only);
  files.push_back(gore);
  files.push_back(text_file(108, "creature/gore.m2", "regular"));
  // Id 0 is an ordinary id here: it can be read and is enumerated. Code that treats zero as "no
  // id" breaks the tests using this file.
  files.push_back(text_file(0, "zero.txt", "file zero"));
  files.push_back(text_file(0xFFFFFFFFu, "no-id.txt", "the id that means none"));
  // An unframed stream has no block table and holds exactly one block, which the decoder has to
  // handle apart from the framed files above.
  auto unframed = file(109, "unframed.bin", {fx::zlib(fx::bytes_of("one zlib block"))});
  unframed.framed = false;
  files.push_back(unframed);
  return files;
}

std::string as_text(const std::vector<std::byte>& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Opens a storage that the test expects to be good. gtest's ASSERT macros need a function
// returning void, so failure is thrown instead; gtest reports the exception as a failure of the
// running test and goes on with the next one.
CascStorage open_ok(const stdfs::path& root, Locale locale = Locale::enUS, std::string product = "wow") {
  auto s = CascStorage::open({root, std::move(product), locale, 45745});
  if (!s) throw std::runtime_error("open failed: " + s.error().message);  // fails the test
  return std::move(*s);
}

// The name selects the scratch directory, so each caller passes its own. By default the root is in
// the legacy form and has name hashes, which lookups by path rely on.
fx::BuiltStorage build_sample(const std::string& name, fx::RootForm form = fx::RootForm::Legacy, bool names = true) {
  fx::StorageSpec spec;
  spec.root_form = form;
  spec.name_hashes = names;
  spec.files = sample_files();
  return fx::build_storage(fx::scratch_dir(name), spec);
}

// Compares the whole message, so rewording an error means changing the expectations too. The code
// and native checks print the message, which shows what error arrived when they fail.
void expect_error(const Error& e, ErrorCode code, const std::string& message, u32 native) {
  EXPECT_EQ(e.code, code) << e.message;
  EXPECT_EQ(e.message, message);
  EXPECT_EQ(e.native_error, native) << e.message;
}

// A read that fails in a damaged data archive: the message names the file,
// the archive and what is wrong there (around the entry's offset and size,
// which the builder's layout decides).
void expect_damage(const Error& e, const std::string& head, const stdfs::path& archive, const std::string& before,
                   const std::string& after, u32 native = 1392) {
  EXPECT_EQ(e.code, ErrorCode::BackendError) << e.message;
  // The start, the archive path and the end are checked separately, leaving the offsets and sizes
  // between them free to follow the builder's layout. An empty `after` accepts any ending.
  EXPECT_TRUE(e.message.starts_with(head + ": " + before)) << e.message;
  EXPECT_NE(e.message.find("'" + archive.string() + "'"), std::string::npos) << e.message;
  EXPECT_TRUE(e.message.ends_with(after)) << e.message;
  EXPECT_EQ(e.native_error, native) << e.message;
}

}  // namespace

TEST(CascStorage, EveryRootFormReadsByFileDataIdAndByNameWhenHashed) {
  // The legacy root runs only with names, while the three manifest forms run both with and without
  // them, which gives seven cases.
  struct Case {
    const char* what;
    fx::RootForm form;
    bool names;
  } cases[] = {
      {"legacy", fx::RootForm::Legacy, true},
      {"manifest with counts", fx::RootForm::Counts, true},
      {"manifest with counts, no names", fx::RootForm::Counts, false},
      {"manifest header v1", fx::RootForm::HeaderV1, true},
      {"manifest header v1, no names", fx::RootForm::HeaderV1, false},
      {"manifest header v2", fx::RootForm::HeaderV2, true},
      {"manifest header v2, no names", fx::RootForm::HeaderV2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The label also names the scratch directory, so each case builds its storage in a place of
    // its own.
    auto built = build_sample(c.what, c.form, c.names);
    auto storage = open_ok(built.root);
    auto by_id = storage.read_file(FileDataID(101));
    ASSERT_TRUE(by_id) << by_id.error().message;
    EXPECT_EQ(as_text(*by_id), std::string(3000, 'z') + "|raw|end");
    // Locale selection does not depend on the form.
    auto speech = storage.read_file(FileDataID(106));
    ASSERT_TRUE(speech);
    EXPECT_EQ(as_text(*speech), "english");

    // The file was stored with mixed case and forward slashes. Upper case and backslashes must
    // lead to the same entry, so the key has to be normalised before its name is looked up; the
    // error text below shows the normalised path.
    auto by_name = storage.read_file(FileKey("WORLD\\MAPS\\AZEROTH\\AZEROTH.WDT"));
    EXPECT_EQ(storage.exists(FileKey("world/maps/azeroth/azeroth.wdt")), c.names);
    if (c.names) {
      ASSERT_TRUE(by_name) << by_name.error().message;
      EXPECT_EQ(as_text(*by_name), "single raw block");
    } else {
      ASSERT_FALSE(by_name);
      // The same error also comes back for an unknown name in a root that does have hashes, as
      // "no/such/file.txt" shows in the next test. That is why the message can only say "likely".
      expect_error(by_name.error(), ErrorCode::PathNotResolvable,
                   "'world/maps/azeroth/azeroth.wdt' could not be opened by name — this client's root manifest likely "
                   "has no name hashes; resolve the path through a listfile",
                   2);
    }
  }
}

TEST(CascStorage, ReadsTheSampleFilesAndReportsMissingOnes) {
  auto built = build_sample("reads");
  auto storage = open_ok(built.root);
  struct Case {
    FileKey key;
    // nullopt marks a case that must fail with the code and message beside it. An empty string is
    // a successful read of an empty file, so the two must stay distinct.
    std::optional<std::string> text;
    ErrorCode code;
    std::string message;
  } cases[] = {
      {FileDataID(100), "single raw block", {}, ""},
      {FileDataID(102), "", {}, ""},
      {FileDataID(109), "one zlib block", {}, ""},
      {FileKey("whatever/path.txt", FileDataID(0)), "file zero", {}, ""},  // read by its id only
      {FileKey("zero.txt"), "file zero", {}, ""},
      {FileDataID(999), std::nullopt, ErrorCode::FileNotFound, "FileDataID 999 was not found in the CASC storage"},
      {FileDataID(105), std::nullopt, ErrorCode::FileNotFound, "FileDataID 105 was not found in the CASC storage"},
      {FileKey("no/such/file.txt"), std::nullopt, ErrorCode::PathNotResolvable,
       "'no/such/file.txt' could not be opened by name — this client's root manifest likely has no name hashes; "
       "resolve the path through a listfile"},
      {FileKey(), std::nullopt, ErrorCode::InvalidPath, "empty FileKey"},
  };
  for (const auto& c : cases) {
    auto r = storage.read_file(c.key);
    // exists has to agree with the outcome of the read in each row, including the empty key, for
    // which it returns false instead of reporting an error.
    EXPECT_EQ(storage.exists(c.key), c.text.has_value()) << c.message;
    if (c.text) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(as_text(*r), *c.text);
    } else {
      ASSERT_FALSE(r);
      // An empty key carries native error 0. The other failing rows, missing ids and unresolvable
      // names alike, carry 2.
      expect_error(r.error(), c.code, c.message, c.code == ErrorCode::InvalidPath ? 0 : 2);
    }
  }
}

TEST(CascStorage, LocaleMaskAndContentFlagsChooseTheEntry) {
  auto built = build_sample("locales");
  struct Case {
    Locale locale;
    u32 fdid;
    std::string text;
  } cases[] = {
      {Locale::enUS, 106, "english"},
      {Locale::deDE, 106, "deutsch"},
      {Locale::frFR, 106, "english"},     // no block for frFR: the first entry in manifest order
      {Locale::enUS, 107, "nur deutsch"},  // only a deDE entry exists
      {Locale::enUS, 108, "regular"},      // regular content wins over low violence listed first
  };
  for (const auto& c : cases) {
    // The locale is fixed when a storage is opened, so each row opens the same built files again
    // with its own locale.
    auto storage = open_ok(built.root, c.locale);
    auto r = storage.read_file(FileDataID(c.fdid));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(as_text(*r), c.text) << locale_code(c.locale) << " " << c.fdid;
  }
}

// The steps build on each other in one open storage: the locked reads and the refused lists have
// to come before the good import, because a registered key stays in effect for later reads.
TEST(CascStorage, EncryptedContentNeedsItsKey) {
  auto built = build_sample("keys");
  auto storage = open_ok(built.root);
  auto locked = storage.read_file(FileDataID(103));
  ASSERT_FALSE(locked);
  expect_error(locked.error(), ErrorCode::EncryptedContent, "FileDataID 103 is behind an unknown TACT key", 1005);
  auto by_name = storage.read_file(FileKey("secret.db2"));
  ASSERT_FALSE(by_name);
  expect_error(by_name.error(), ErrorCode::EncryptedContent, "'secret.db2' is behind an unknown TACT key", 1005);
  // exists asks only whether the content is stored, so it is true for a file that cannot be
  // decrypted yet.
  EXPECT_TRUE(storage.exists(FileDataID(103)));

  // A list with one bad line registers none of its keys.
  auto rejected = storage.import_keys(salsa_key_line + "zz not a key\n");
  ASSERT_FALSE(rejected);
  expect_error(rejected.error(), ErrorCode::BackendError, "CascLib rejected the TACT key list", 87);
  // The NUL is appended as a string of length one, since a literal converted to std::string would
  // end before it. The list starts with a valid line, so the failed read below shows that this
  // line was not registered from either refused list.
  auto with_nul = storage.import_keys(std::string(salsa_key_line) + std::string(1, '\0'));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error().code, ErrorCode::BackendError);
  EXPECT_FALSE(storage.read_file(FileDataID(103)));

  // A line starting with '#' is skipped as a comment. The import also shows that the earlier
  // refusals left the storage able to take keys.
  ASSERT_TRUE(storage.import_keys("# keys\n" + salsa_key_line));
  // No reopening is needed: the file that failed above now decodes, so the earlier failure must
  // not be remembered. The clear and the decrypted block join to "clear salsa".
  auto salsa = storage.read_file(FileDataID(103));
  ASSERT_TRUE(salsa) << salsa.error().message;
  EXPECT_EQ(as_text(*salsa), "clear salsa");

  // The call takes std::byte while the builder's key holds plain integers, so the 16 bytes are
  // copied over in the same order.
  std::array<std::byte, 16> k;
  std::memcpy(k.data(), arc4_key.data(), 16);
  ASSERT_TRUE(storage.add_encryption_key(arc4_key_name, k));
  auto arc4 = storage.read_file(FileDataID(104));
  ASSERT_TRUE(arc4) << arc4.error().message;
  EXPECT_EQ(as_text(*arc4), "arc four");
}

TEST(CascStorage, EnumeratesLocalFileDataIdsOnceAscending) {
  auto built = build_sample("enumerate");
  auto storage = open_ok(built.root);
  // The sample has 14 specs. Leaving out 105 and 0xFFFFFFFF and merging the doubled 106 and 108
  // gives 10 ids. File 0 comes first although it was added near the end, 107 counts despite having
  // only a deDE entry, and the encrypted 103 and 104 count without their keys.
  auto ids = storage.enumerate_fdids();
  ASSERT_TRUE(ids);
  std::vector<u32> values;
  for (auto id : *ids) values.push_back(id.value);
  // 105 is not stored locally; 0xFFFFFFFF stands for no id
  EXPECT_EQ(values, (std::vector<u32>{0, 100, 101, 102, 103, 104, 106, 107, 108, 109}));
}

TEST(CascStorage, ClosedAndMovedFromStoragesAreNotOpen) {
  auto built = build_sample("closed");
  auto storage = open_ok(built.root);
  CascStorage moved = std::move(storage);
  // The move must hand over the working storage, so the target is read before it is closed.
  ASSERT_TRUE(moved.read_file(FileDataID(100)));
  moved.close();
  // Closing a second time must do nothing.
  moved.close();
  std::array<std::byte, 16> key{};
  // Using the moved-from object is intended here: the class has to leave it in the same defined
  // closed state as one closed explicitly, with the same error from each call.
  for (CascStorage* s : {&storage, &moved}) {
    const std::string msg = "CASC storage is not open";
    expect_error(s->read_file(FileDataID(100)).error(), ErrorCode::StorageNotOpen, msg, 0);
    expect_error(s->enumerate_fdids().error(), ErrorCode::StorageNotOpen, msg, 0);
    expect_error(s->import_keys(salsa_key_line).error(), ErrorCode::StorageNotOpen, msg, 0);
    expect_error(s->add_encryption_key(1, key).error(), ErrorCode::StorageNotOpen, msg, 0);
    EXPECT_FALSE(s->exists(FileDataID(100)));
  }
}

TEST(CascStorage, DamagedStoragesFailAsErrors) {
  // The encoding table claims far more than the stored bytes can hold: the
  // size query refuses it before anything is allocated.
  fx::StorageSpec spec;
  spec.files = sample_files();
  // Five stored bytes claim 2^39 = 549755813888 bytes, the number expected in the message below.
  auto liar = text_file(200, "liar.bin", "small");
  liar.claimed_size = u64{1} << 39;
  spec.files.push_back(liar);
  // The opposite lie: 19 bytes of text claim to be 4. Such a claim is plausible, so the size query
  // accepts it and the failure shows up only when block 0 decodes to more than the claimed
  // content.
  auto short_claim = text_file(201, "short.bin", "longer than claimed");
  short_claim.claimed_size = 4;
  spec.files.push_back(short_claim);
  auto built = fx::build_storage(fx::scratch_dir("damaged"), spec);
  fx::ScopedTmpdir tmp(fx::scratch_dir("damaged-tmp"));  // the failed open below tries a shim
  {
    auto storage = open_ok(built.root);
    expect_damage(storage.read_file(FileDataID(200)).error(), "CascGetFileSize64 failed for FileDataID 200",
                  built.data_archive, "the encoding table claims 549755813888 bytes, more than the ", " can decode to");
    expect_damage(storage.read_file(FileDataID(201)).error(), "CascReadFile failed for FileDataID 201",
                  built.data_archive, "BLTE block 0 of the entry at ", " overruns the entry or the content size");
  }
  // Cut the archive after the root and encoding were read: a file whose
  // entry lies past the end fails to read, the storage stays usable.
  {
    auto storage = open_ok(built.root);
    auto size = stdfs::file_size(built.data_archive);
    // The whole archive is read, one byte is changed in memory and the same length is written
    // back, so the other entries keep their offsets.
    std::vector<char> bytes(size);
    std::ifstream(built.data_archive, std::ios::binary).read(bytes.data(), static_cast<long>(size));
    // Overwrite the first entry's BLTE magic (file 100 is stored first).
    bytes[30] = 'X';
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next read looks at it.
    std::ofstream(built.data_archive, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<long>(size));
    expect_error(storage.read_file(FileDataID(100)).error(), ErrorCode::BackendError,
                 format("CascReadFile failed for FileDataID 100: the entry at 0x0 in '{}' holds no BLTE stream",
                        built.data_archive.string()),
                 1392);
    // Damage to one entry must not affect its neighbours or the open storage.
    EXPECT_TRUE(storage.read_file(FileDataID(101)));
    // An archive cut short after it was opened: the read runs into its end.
    stdfs::resize_file(built.data_archive, 40);
    // File 100's entry has 30 bytes before its magic and at least 16 bytes of text after it, so it
    // alone is longer than the 40 bytes left and file 101 lies wholly beyond the end. It was read
    // successfully just before, so this also shows that content is fetched from the archive again.
    expect_damage(storage.read_file(FileDataID(101)).error(), "CascReadFile failed for FileDataID 101",
                  built.data_archive, "'" + built.data_archive.string() + "' ends before ", "");
  }
  // Without index files the storage does not open.
  for (const auto& idx : built.index_files) stdfs::remove(idx);
  // Sweeps up any index file in the directory that index_files did not list, since a remaining one
  // could still let the storage open.
  for (auto& entry : stdfs::directory_iterator(built.root / "Data" / "data"))
    if (entry.path().extension() == ".idx") stdfs::remove(entry.path());
  auto failed = CascStorage::open({built.root, "wow", Locale::enUS, 45745});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::StorageOpenFailed);
}

TEST(CascStorage, StoredBytesThatFailTheirChecksumAreNotReturned) {
  fx::StorageSpec spec;
  // The first two blocks are raw, so their text stands unchanged in the archive and can be
  // searched for. Damaging the middle one shows that the error gives the right block number,
  // counted from zero.
  auto framed = file(400, "framed.bin", {fx::raw(fx::bytes_of("block-zero")), fx::raw(fx::bytes_of("block-one")),
                                         fx::zlib(fx::Bytes(2000, 'z'))});
  auto single = file(401, "single.bin", {fx::raw(fx::bytes_of("only-block"))});
  // Without a block table the only block must still be verified, and it is reported as block 0.
  single.framed = false;
  // The specs are copied in, because framed and single are needed again below for the encoding
  // keys in the expected messages.
  spec.files = {framed, single, text_file(402, "intact.txt", "intact")};
  auto built = fx::build_storage(fx::scratch_dir("checksums"), spec);
  std::vector<char> archive(stdfs::file_size(built.data_archive));
  std::ifstream(built.data_archive, std::ios::binary).read(archive.data(), static_cast<long>(archive.size()));
  // Flipping bit 0x20 changes the case of a letter: 'b' (0x62) becomes 'B' (0x42). Length and
  // structure stay valid and a raw block would decode without complaint, so only the checksum can
  // reveal the change.
  for (std::string_view marker : {"block-one", "only-block"}) {
    auto at = std::search(archive.begin(), archive.end(), marker.begin(), marker.end());
    // Stops the test before the end iterator would be dereferenced if the marker is not in the
    // archive.
    ASSERT_NE(at, archive.end());
    *at ^= 0x20;
  }
  std::ofstream(built.data_archive, std::ios::binary | std::ios::trunc)
      .write(archive.data(), static_cast<long>(archive.size()));

  auto storage = open_ok(built.root);
  // A failed checksum carries native error 23, while the structural damage in the other tests
  // carries 1392, so callers can tell the two apart.
  expect_error(storage.read_file(FileDataID(400)).error(), ErrorCode::BackendError,
               format("CascReadFile failed for FileDataID 400: BLTE block 1 of encoding key {} in '{}' does not match "
                      "its MD5",
                      fx::hex(framed.encoding_key()), built.data_archive.string()),
               23);
  expect_error(storage.read_file(FileDataID(401)).error(), ErrorCode::BackendError,
               format("CascReadFile failed for FileDataID 401: BLTE block 0 of encoding key {} in '{}' does not match "
                      "its MD5",
                      fx::hex(single.encoding_key()), built.data_archive.string()),
               23);
  // This file shares the archive with both damaged ones and must still read.
  auto intact = storage.read_file(FileDataID(402));
  ASSERT_TRUE(intact) << intact.error().message;
  EXPECT_EQ(as_text(*intact), "intact");
}

TEST(CascStorage, AnIndexEntryPastItsArchiveCannotBackAContentClaim) {
  // The first file stored sits at offset 0 of data.000; its index entry is
  // made to claim a gigabyte that the archive does not hold, and the encoding
  // table a content size that such an entry could decode to.
  fx::StorageSpec spec;
  auto liar = text_file(300, "liar.bin", "small");
  liar.claimed_size = u64{1} << 39;
  spec.files = {liar, text_file(301, "fine.txt", "fine")};
  auto built = fx::build_storage(fx::scratch_dir("index-liar"), spec);
  // The archive begins with the first entry's header, whose first 16 bytes are its encoding key in
  // reverse order.
  std::vector<u8> archive_head(16);
  std::ifstream(built.data_archive, std::ios::binary).read(reinterpret_cast<char*>(archive_head.data()), 16);
  // Index entries hold only the first 9 bytes of a key. Read backwards from the end, these are the
  // header bytes 15 down to 7.
  std::vector<u8> key_prefix(archive_head.rbegin(), archive_head.rbegin() + 9);  // entry headers hold the key reversed
  int patched = 0;
  for (const auto& entry : stdfs::directory_iterator(built.root / "Data" / "data")) {
    if (entry.path().extension() != ".idx") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<u8> idx((std::istreambuf_iterator<char>(in)), {});
    in.close();
    // An index entry takes 18 bytes: 9 of key, 5 of location and 4 of size. The scan tries each
    // byte offset instead of parsing the index layout, and the bound keeps the size write at
    // offsets 14 to 17 inside the buffer.
    for (std::size_t at = 0; at + 18 <= idx.size(); ++at) {
      if (!std::equal(key_prefix.begin(), key_prefix.end(), idx.begin() + static_cast<long>(at))) continue;
      if (std::any_of(idx.begin() + static_cast<long>(at) + 9, idx.begin() + static_cast<long>(at) + 14,
                      [](u8 b) { return b != 0; }))
        continue;  // not the entry at offset 0 of archive 0
      // 0x40000000 is 1073741824, the byte count expected in the error message.
      const u32 huge = 0x40000000;
      std::memcpy(idx.data() + at + 14, &huge, 4);
      ++patched;
    }
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(idx.data()), static_cast<long>(idx.size()));
  }
  // Without a patched entry the test would run against an intact index and prove nothing about the
  // false size.
  ASSERT_GT(patched, 0);
  // The storage is opened only after the patch, so that it loads the altered index.
  auto storage = open_ok(built.root);
  expect_error(storage.read_file(FileDataID(300)).error(), ErrorCode::BackendError,
               format("CascGetFileSize64 failed for FileDataID 300: the entry at 0x0 (1073741824 bytes) lies beyond the "
                      "end of '{}' ({} bytes)",
                      built.data_archive.string(), stdfs::file_size(built.data_archive)),
               1392);
  auto fine = storage.read_file(FileDataID(301));
  ASSERT_TRUE(fine) << fine.error().message;
  EXPECT_EQ(as_text(*fine), "fine");
}

// A root manifest whose claimed size its stored bytes cannot back is refused
// before anything is allocated, and a storage found damaged is not opened
// again by another road (no shim is made for it).
TEST(CascStorage, ARootClaimBeyondItsBytesFailsTheOpenOnce) {
  struct Case {
    const char* what;
    // The claims are 1099511627775 bytes, one short of 1 TiB, and twice 3221225472 bytes.
    u64 claimed;
    // Replaces the size in the root's index entry. With nullopt the entry stays as built, so in
    // that case the claim itself is the only thing wrong.
    std::optional<u32> index_size;
  } cases[] = {
      {"1 TiB behind an index entry past its archive", (u64{1} << 40) - 1, 0x7FFFFFF0u},
      {"3 GiB behind an index entry past its archive", u64{3} << 30, 2u << 20},
      {"3 GiB behind an entry inside its archive", u64{3} << 30, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fx::StorageSpec spec;
    spec.files = {text_file(1, "a.txt", "a")};
    spec.root_claimed_size = c.claimed;
    spec.root_index_size = c.index_size;
    auto built = fx::build_storage(fx::scratch_dir("root-claim"), spec);
    // The path is kept so that the directory can be examined after the open. A shim would be
    // created there while the ScopedTmpdir below is in effect.
    auto tmp_dir = fx::scratch_dir("root-claim-tmp");
    fx::ScopedTmpdir tmp(tmp_dir);
    auto r = CascStorage::open({built.root, "wow", Locale::enUS, 45745});
    ASSERT_FALSE(r);
    // The message names the client root and the folder where the damaged storage was found. They
    // are the same directory here.
    expect_error(r.error(), ErrorCode::StorageOpenFailed,
                 format("CascOpenStorage failed for '{}' (product 'wow'; the storage found in '{}' is damaged)",
                        built.root.string(), built.root.string()),
                 1392);
    EXPECT_TRUE(stdfs::is_empty(tmp_dir)) << "a shim was made for a damaged storage";
  }
}

TEST(CascStorage, OpenFailureCountsTheCandidatesTried) {
  auto empty = fx::scratch_dir("nothing");
  fx::ScopedTmpdir scoped(fx::scratch_dir("nothing-tmp"));
  auto r = CascStorage::open({empty, "wow", Locale::enUS, 45745});
  ASSERT_FALSE(r);
  expect_error(r.error(), ErrorCode::StorageOpenFailed,
               format("CascOpenStorage failed for '{}' (product 'wow'; no .build.info and 0 build config candidate(s) "
                      "tried)",
                      empty.string()),
               2);

  // Two configurations that name nothing stored.
  for (const char* name : {"aaaa0000000000000000000000000000", "bbbb0000000000000000000000000000"}) {
    // A configuration file lies under two directory levels taken from its own name: "aaaa0000..."
    // goes to Data/config/aa/aa/.
    auto p = empty / "Data" / "config" / std::string(name).substr(0, 2) / std::string(name).substr(2, 2) / name;
    stdfs::create_directories(p.parent_path());
    std::ofstream(p) << "# Build Configuration\n\nroot = " << std::string(32, '1') << "\nencoding = "
                     << std::string(32, '2') << " " << std::string(32, '3') << "\n";
  }
  auto two = CascStorage::open({empty, "wow", Locale::enUS, std::nullopt});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().code, ErrorCode::StorageOpenFailed);
  // Only the count is compared: both configurations must be tried, not just the first one to fail.
  EXPECT_NE(two.error().message.find("and 2 build config candidate(s) tried"), std::string::npos);
}
