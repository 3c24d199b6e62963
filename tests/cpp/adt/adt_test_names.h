#pragma once
// The names the byte-level ADT tests share.
#include "adt_bytes.h"

namespace ostrel::formats::adt {}

using namespace ostrel;
using namespace ostrel::formats::adt;
using adt_test::Builder;
using adt_test::Bytes;
using adt_test::cat;
using adt_test::chunk;
using adt_test::Header;
