/*
 * Pins the rules of the basic value types: path spelling, version ranges and order, locale codes,
 * file keys and errors. File keys build on the path rules, since their constructors normalise what
 * they are given, while a path assigned later keeps its spelling. The write check then judges
 * whether a key's path is absolute.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/types.h"

using namespace ostrel;

// Runs of either slash become one backslash and none stays at the ends. Lowering touches ASCII
// letters only, so the two UTF-8 bytes \xC3\x84 survive. The NUL row gives its length, because a
// plain literal would be cut at the NUL.
TEST(NormalizePath, Cases) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"/", ""},
      {"\\//", ""},
      {"World/Maps//Azeroth/Azeroth.WDT", "world\\maps\\azeroth\\azeroth.wdt"},
      {"\\Interface\\Glues\\", "interface\\glues"},
      {"A/./B/../C", "a\\.\\b\\..\\c"},
      {"\xC3\x84/X", "\xC3\x84\\x"},
      {std::string_view("a\0B", 3), std::string_view("a\0b", 3)},
      {" Sp ace ", " sp ace "},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
  // The check answers whether normalizing would change the text.
  for (const auto& c : cases) {
    EXPECT_EQ(is_normalized_path(c.in), c.in == c.out) << c.in;
    // Normalising twice must change nothing more, so every expected output has to pass the check.
    EXPECT_TRUE(is_normalized_path(c.out)) << c.out;
  }
  // Each string breaks one rule: a doubled, trailing or leading separator, a forward slash, an
  // upper-case letter.
  for (std::string_view s : {"a\\\\b", "a\\", "\\a", "a/b", "aB"}) EXPECT_FALSE(is_normalized_path(s)) << s;
}

TEST(NativeRelative, KeepsEverythingButSlashes) {
  // The literal holds two backslashes and both come out as slashes: unlike normalize_path, this
  // does not collapse runs or lower the case.
  EXPECT_EQ(to_native_relative("A\\\\B"), "A//B");
  EXPECT_EQ(to_native_relative("world\\maps\\x.wdt"), "world/maps/x.wdt");
}

TEST(Versions, StorageKindAndExpansion) {
  EXPECT_EQ((ClientVersion{5, 4, 8, 18414}.storage_kind()), StorageKind::Mpq);
  EXPECT_EQ((ClientVersion{6, 0, 0, 0}.storage_kind()), StorageKind::Casc);
  EXPECT_EQ((ClientVersion{0, 0, 0, 0}.storage_kind()), StorageKind::Mpq);

  // expansion_of accepts a build that is not a targeted one, but gives nothing for the majors 0
  // and 12.
  EXPECT_EQ(expansion_of({3, 0, 2, 8905}), Expansion::Wotlk);
  EXPECT_EQ(expansion_of({0, 1, 1, 1}), std::nullopt);
  EXPECT_EQ(expansion_of({12, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(expansion_of({11, 0, 0, 0}), Expansion::TheWarWithin);

  // to_expansion needs the full version to match: one build less, or another patch number, gives
  // nothing.
  EXPECT_EQ(to_expansion({3, 3, 5, 12340}), Expansion::Wotlk);
  EXPECT_EQ(to_expansion({3, 3, 5, 12339}), std::nullopt);
  EXPECT_EQ(to_expansion({3, 3, 0, 12340}), std::nullopt);
  EXPECT_EQ(to_client_version(Expansion::TheWarWithin), (ClientVersion{11, 2, 7, 65299}));
  // An Expansion value doubles as the index into targeted_versions, so the two must keep the same
  // order.
  for (std::size_t i = 0; i < expansion_count; ++i)
    EXPECT_EQ(to_expansion(targeted_versions[i]), static_cast<Expansion>(i));
}

TEST(Versions, OrderingIsFieldByField) {
  EXPECT_LT((ClientVersion{3, 3, 5, 12340}), (ClientVersion{3, 3, 5, 12341}));
  EXPECT_LT((ClientVersion{3, 9, 9, 99999}), (ClientVersion{4, 0, 0, 0}));
  // The patch number 2 beats 1 before the build is looked at, so build 9999 does not help.
  EXPECT_GT((ClientVersion{1, 12, 2, 0}), (ClientVersion{1, 12, 1, 9999}));
  EXPECT_EQ((ClientVersion{1, 12, 1, 5875}), versions::vanilla);
}

TEST(Locales, CodesAndMasks) {
  // A code must match in case and length.
  EXPECT_EQ(locale_from_code("zhCN"), Locale::zhCN);
  EXPECT_EQ(locale_from_code("ZHCN"), std::nullopt);
  EXPECT_EQ(locale_from_code("zh"), std::nullopt);
  EXPECT_EQ(locale_from_code("zhCNx"), std::nullopt);
  EXPECT_EQ(casc_locale_flag(Locale::enGB), 0x200u);
  EXPECT_EQ(locale_code(Locale::esMX), "esMX");
  // The table is ordered by mask, not by enumerator value.
  for (std::size_t i = 1; i < locale_table.size(); ++i) EXPECT_LT(locale_table[i - 1].casc_mask, locale_table[i].casc_mask);
  for (const auto& row : locale_table) {
    // Each code must lead back to its own row, so two locales cannot share one.
    EXPECT_EQ(locale_from_code(row.code), row.locale);
    EXPECT_EQ(row.code.size(), 4u);
  }
}

TEST(FileKeys, ConstructorsNormaliseOnlyPaths) {
  FileKey k("DBFilesClient/Map.db2");
  EXPECT_EQ(k.path, "dbfilesclient\\map.db2");
  EXPECT_FALSE(k.fdid);
  FileKey both("A/B", FileDataID{7});
  EXPECT_EQ(both.path, "a\\b");
  EXPECT_EQ(both.fdid, FileDataID{7});
  FileKey id(FileDataID{12});
  EXPECT_FALSE(id.path);
  EXPECT_TRUE(FileKey{}.empty());
  // Assigning to path bypasses the constructor, so nothing is normalised.
  k.path = "As/Given";
  EXPECT_EQ(k.path, "As/Given");
}

// Reads take any spelling; writes refuse a key built from an absolute path.
TEST(FileKeys, WritesRefuseAbsoluteKeys) {
  struct Case {
    FileKey key;
    const char* refusal;  // null: writable
  } cases[] = {
      {FileKey("/abs/x.blp"), "path '\\abs\\x.blp' is absolute"},
      {FileKey("\\\\server\\x.blp"), "path '\\server\\x.blp' is absolute"},
      {FileKey("C:/abs/x.blp", FileDataID{3}), "path 'c:\\abs\\x.blp' is absolute"},
      {FileKey("rel/x.blp"), nullptr},
      {FileKey("x:"), "path 'x:' is absolute"},
      {FileKey("1:/x"), nullptr},
      {FileKey(FileDataID{5}), nullptr},
  };
  for (const auto& c : cases) {
    // The id-only key has no path, so value_or supplies a label for the trace.
    SCOPED_TRACE(c.key.path.value_or("(id only)"));
    auto r = check_write_key(c.key);
    if (c.refusal) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, ErrorCode::InvalidPath);
      // The text is compared in full. A drive prefix needs a letter: "x:" is refused, while "1:/x"
      // passes.
      EXPECT_EQ(r.error().message, c.refusal);
    } else {
      EXPECT_TRUE(r);
    }
  }
  // Spelling does not change which file a key names.
  EXPECT_EQ(FileKey("/abs/x.blp"), FileKey("abs/x.blp"));
  // A path set as given is checked as it stands.
  FileKey set;
  set.path = "/raw";
  EXPECT_FALSE(check_write_key(set));
}

TEST(Errors, SpellingsAndWrapping) {
  EXPECT_EQ(error_code_spelling(ErrorCode::SchemaMismatch), "SchemaMismatch");
  EXPECT_EQ(error_code_spelling(ErrorCode::StorageOpenFailed), "StorageOpenFailed");
  EXPECT_EQ(error_code_spelling(static_cast<ErrorCode>(26)), "<unknown>");
  EXPECT_EQ(error_code_spelling(static_cast<ErrorCode>(1000)), "<unknown>");

  Error e = make_error(ErrorCode::FileNotFound, "gone");
  // The number itself is pinned, so inserting a code ahead of FileNotFound fails here.
  EXPECT_EQ(static_cast<u32>(e.code), 3u);
  EXPECT_EQ(e.message, "gone");
  EXPECT_EQ(e.native_error, 0u);

  // Wrapping only puts the context and ": " before the message; the code and native error carry
  // over.
  Error w = wrap_error("group 3", make_error(ErrorCode::BackendError, "inner", 42));
  EXPECT_EQ(w.code, ErrorCode::BackendError);
  EXPECT_EQ(w.native_error, 42u);
  EXPECT_EQ(w.message, "group 3: inner");
}
