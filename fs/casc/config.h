#pragma once
// The text files that lead into a storage: .build.info and the build
// configuration it names.
#include <optional>
#include <string>
#include <string_view>

#include "fs/casc/bytes.h"
#include "fs/casc/native_error.h"

namespace ostrel::fs::casc {

// The Build Key of the row for product: among the rows whose Product column
// equals product (every row when the table has no Product column), the first
// active one, else the first. The key must be hexadecimal, since it becomes a
// file name below Data/config.
Result<std::string> select_build_key(std::string_view build_info, std::string_view product);

struct BuildConfig {
  Key16 root_ckey{};
  Key16 encoding_ekey{};
  std::optional<u64> encoding_size;  // decoded size of the encoding table
};

// "key = value" lines; '#' lines are comments.
Result<BuildConfig> parse_build_config(std::string_view text);

}  // namespace ostrel::fs::casc
