// The report builders, the exception capture and the release match.
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "audit/drivers.h"
#include "audit_client.h"

namespace {
// Armed only around one capture: the capture's own copy of what() fails.
bool fail_allocations = false;
}  // namespace

// Every form of the plain and array operators, so that no allocation pairs
// with another library's release (the sanitizers check that they match).
// The compiler takes malloc and free inside them for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // These replacements serve the whole test program, so while the flag is set any allocation
  // through them fails, not just those of the code under test.
  if (fail_allocations) throw std::bad_alloc();
  // malloc(0) may return null, which would look like a failed allocation, so a size of zero asks
  // for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, so the flag covers arrays too and one free matches both.
void* operator new[](std::size_t n) { return ::operator new(n); }
// Reports failure as null: a throw out of a noexcept function would end the program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return fail_allocations ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace audit_test;
using ostrel::Error;
using ostrel::audit::detail::capture;
using ostrel::audit::detail::classify_read;
using ostrel::audit::detail::FormatDrivers;
using ostrel::audit::detail::skipped;

TEST(AuditReport, SkipIsANewCleanReport) {
  EXPECT_EQ(skipped("mdx"), report(true, "skipped:mdx"));
  EXPECT_EQ(RoundtripReport{}, report(true, ""));
}

// The result decides what a driver does next: nullopt means go on with the bytes, a report means
// stop and return it. Skips are new reports without the chunks gathered so far, while a failure
// carries them along with the given stage and the error's text.
TEST(AuditReport, ClassifyReadDecidesGoOnSkipOrFail) {
  struct Case {
    const char* name;
    std::expected<ByteVec, Error> read;
    std::optional<RoundtripReport> want;
    // False only for the failing read, where the test leaves open what remains in the caller's
    // report once its chunks are in the result.
    bool caller_untouched;
  };
  const Case cases[] = {
      {"empty", ByteVec{}, report(true, "skipped:empty-file"), true},
      {"bytes", ByteVec(1), std::nullopt, true},
      {"encrypted", std::unexpected(Error{ErrorCode::EncryptedContent, "'a' is behind an unknown TACT key", 3}),
       report(true, "skipped:encrypted"), true},
      {"missing", std::unexpected(Error{ErrorCode::FileNotFound, "'a' was not found", 2}),
       report(false, "group 3 read", "'a' was not found", {"MOHD", "ZZZZ"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundtripReport caller = report(true, "", "", {"MOHD", "ZZZZ"});
    const RoundtripReport before = caller;
    EXPECT_EQ(classify_read(caller, "group 3 read", c.read), c.want);
    if (c.caller_untouched) {
      EXPECT_EQ(caller, before);
    }
  }
}

// A returned report passes through unchanged, even a failing one. A std::exception gives its
// what() as the text, and anything else, such as the int 7, gives a fixed text.
TEST(AuditFrame, CaptureTurnsAnythingThrownIntoAReport) {
  struct Case {
    const char* name;
    std::function<RoundtripReport()> run;
    RoundtripReport want;
  };
  const Case cases[] = {
      {"returns", [] { return report(false, "compare", "x", {"MAID"}); }, report(false, "compare", "x", {"MAID"})},
      {"runtime_error", []() -> RoundtripReport { throw std::runtime_error("disk on fire"); },
       report(false, "exception", "disk on fire")},
      {"int", []() -> RoundtripReport { throw 7; }, report(false, "exception", "unknown exception")},
      {"gathered then thrown",
       []() -> RoundtripReport {
         // This report is a local of the callable and is lost when the stack unwinds, so neither
         // its chunks nor its stage may appear in the result.
         RoundtripReport r = report(true, "", "", {"MAID", "MANM"});
         r.stage = "root compare";
         throw std::logic_error("late");
       },
       report(false, "exception", "late")},
      {"bad_alloc", []() -> RoundtripReport { throw std::bad_alloc(); }, report(false, "exception", "std::bad_alloc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capture(c.run), c.want);
  }
}

TEST(AuditFrame, CaptureSurvivesAnAllocationFailureOfItsOwn) {
  // Built before the flag is set, since its own 200-character string needs the heap.
  const std::runtime_error error(std::string(200, 'x'));  // what() far beyond the inline buffer
  const RoundtripReport r = capture([&]() -> RoundtripReport {
    // Set just before the throw. Copying a runtime_error cannot throw, so the first allocation to
    // fail is the one capture makes for the text, and the result names that second failure instead
    // of the 200 characters.
    fail_allocations = true;
    throw error;
  });
  // Must be cleared before the comparison below, because building the expected report and the test
  // framework itself may allocate.
  fail_allocations = false;
  EXPECT_EQ(r, report(false, "exception", "std::bad_alloc"));
}

TEST(AuditFrame, VersionsOutsideTheReleasesFailAtDispatchWithoutReading) {
  MpqClient client;
  FileSystem fs = client.open();
  // A release matches only as a whole: 4.3.4 and 7.3.5 are targeted releases, yet they are refused
  // here with these build numbers.
  const ClientVersion versions[] = {{3, 3, 5, 12341}, {1, 12, 2, 5875}, {11, 2, 7, 0},
                                    {7, 3, 5, 26971},  {4, 3, 4, 15596}, {0, 0, 0, 0}};
  using Driver = RoundtripReport (*)(FileSystem&, const std::string&, ClientVersion);
  // Each driver is called directly and then through Auditor::roundtrip, and both ways must give
  // the same dispatch failure.
  const std::pair<const char*, Driver> drivers[] = {{"a.wmo", FormatDrivers::wmo}, {"a.m2", FormatDrivers::m2},
                                                    {"m\\a.adt", FormatDrivers::adt}, {"a.wdt", FormatDrivers::wdt},
                                                    {"a.wdl", FormatDrivers::wdl}};
  for (const ClientVersion& version : versions)
    for (const auto& [key, driver] : drivers) {
      SCOPED_TRACE(key);
      // The three escaped bytes are the UTF-8 form of the dash in the message.
      const std::string text = ostrel::format("unrecognized client version {}.{}.{} (build {}) \xE2\x80\x94 not one "
                                              "of the targeted releases",
                                              version.major, version.minor, version.patch, version.build);
      // None of these files exists: a read would have failed differently.
      EXPECT_EQ(driver(fs, key, version), report(false, "dispatch", text));
      EXPECT_EQ(Auditor::roundtrip(fs, key, version), report(false, "dispatch", text));
    }
  EXPECT_EQ(Auditor::roundtrip(fs, "World/A.blp", {0, 0, 0, 0}),
            report(false, "read", "'world\\a.blp' was not found in the MPQ chain"));
}

}  // namespace
