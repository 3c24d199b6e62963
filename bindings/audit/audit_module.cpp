// ostrel.audit: the round-trip report value and the Auditor.
#include <nanobind/nanobind.h>

#include <string>
#include <vector>

#include "audit/report.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/properties.h"
#include "bindings/registrars.h"
#include "fs/file_system.h"

namespace ostrel_py {

namespace {

using ostrel::ClientVersion;
using ostrel::audit::Auditor;
using ostrel::audit::RoundtripReport;
using ostrel::fs::FileSystem;

// Adjacent literals join into one string, so the line breaks in the docstring are just the ones
// written as escapes; a new line in the middle needs its own.
constexpr const char* module_doc =
    "Exhaustive round-trip auditing: enumerate a client's files (see\n"
    "FileSystem.enumerate_paths) and round-trip them one at a time through\n"
    "the matching format entity, collecting per-file outcome reports \u2014\n"
    "read->write->compare only, no semantic validation.";

constexpr const char* report_doc =
    "The outcome of one file's round-trip: whether the file survived, the\n"
    "stage that failed (or the reason it was skipped), the diagnostic, and\n"
    "every unmodeled chunk encountered along the way. A plain value \u2014 a\n"
    "sweep accumulates these without exception handling.";

constexpr const char* auditor_doc =
    "The exhaustive round-trip audit: feed it one client file at a time\n"
    "(enumerate them with FileSystem.enumerate_paths) and it round-trips\n"
    "the file with the format entity matching the path's extension,\n"
    "reporting the outcome as a value. Byte-perfect formats (WMO, WDT, WDL,\n"
    "BLP) compare the rewrite against the original bytes; offset/derived\n"
    "formats (M2, ADT) run a write -> parse -> write-again stability\n"
    "compare instead. No semantic validation happens \u2014 round-trips only.";

// A skip and a pass both read as true, so a caller that counts them apart has to look at stage:
// "skipped:aux-wdt" marks a skip, an empty stage a clean pass.
constexpr const char* ok_doc = "Whether the round-trip succeeded; skipped files count as ok.";

constexpr const char* stage_doc =
    "The failed stage (\"root compare\", \"skin 1 write\", \"dispatch\", ...)\n"
    "when ok is false; a \"skipped:*\" tag (\"skipped:wmo-group\",\n"
    "\"skipped:aux-wdt\", \"skipped:empty-file\", \"skipped:unknown-format\",\n"
    "...) for files the audit does not round-trip; empty on a clean\n"
    "round-trip.";

constexpr const char* error_doc = "The failure diagnostic; empty on success and on skips.";

constexpr const char* unknown_chunks_doc =
    "Every unmodeled chunk encountered while parsing, as fourcc spellings \u2014\n"
    "one entry per occurrence (ready for counting), still round-tripped\n"
    "verbatim by the chunk framework.";

constexpr const char* roundtrip_summary =
    "Round-trip one file, dispatching on the path's extension: .wmo roots\n"
    "(group files and _lod variants are covered through their root and\n"
    "report as skipped), .m2 (satellite .skin/.anim/.skel files are baked\n"
    "into the model's round-trip), main .wdt files (satellite _occ/_lgt/...\n"
    "files report as skipped:aux-wdt), .wdl, .blp, and root .adt tiles\n"
    "(split _tex0/_obj0/... siblings are covered through their root). An\n"
    "ADT's on-disk alpha-map bit depth is a per-map property, so each .adt\n"
    "call re-derives it by reading the map's own WDT next to the tile \u2014\n"
    "nothing is cached, keeping calls independent. A client version that\n"
    "is not one of the eleven targeted releases fails at stage \"dispatch\"\n"
    "(.blp files are audited for any version). Failures never raise; they\n"
    "come back in the report.";

// The names repeat the nb::arg names given to roundtrip below. Nothing ties the two together, so a
// renamed argument has to be changed in both places or the docstring will describe the wrong one.
constexpr quorlin::ArgDoc roundtrip_args[] = {
    {"fs", "the opened client filesystem"},
    {"path", "the client-internal file path (any spelling)"},
    {"version", "the client's version; selects the format layouts"},
};

// Texts made from file bytes are escaped already; decoding as the error
// translator does keeps any other byte from making a getter raise.
nb::object text_of(const std::string& field) {
  // An invalid byte 0xFF comes out as the four characters \xff instead of raising
  // UnicodeDecodeError. Assigning such text back stores those four characters, not the original
  // byte. The decoder returns a new reference, so steal takes it over; borrowing it would leak the
  // string.
  return nb::steal(PyUnicode_DecodeUTF8(field.data(), static_cast<Py_ssize_t>(field.size()), "backslashreplace"));
}

// An instance never constructed is the cast error, without the runtime's
// warning.
RoundtripReport& report_of(nb::handle self) { return quorlin::checked_cast<RoundtripReport>(self); }

// The member pointer is a template argument, so the lambdas know the field at compile time and
// capture nothing. Getter and setter both go through report_of, which turns use of an instance
// whose __init__ never ran into a cast error.
template <std::string RoundtripReport::*Field, class Class>
void def_text_property(Class& cls, const char* name, const char* doc) {
  cls.def_prop_rw(
      name, [](nb::handle self) { return text_of(report_of(self).*Field); },
      [](nb::handle self, std::string value) { report_of(self).*Field = std::move(value); }, nb::name(name), doc);
}

// The copy protocol comes from the shared helper, while construction is bound here by hand through
// Unbuilt. None of the four arguments has a default, so Python code must pass them all, by
// position or by keyword.
void register_report(nb::class_<RoundtripReport>& cls) {
  quorlin::def_copy_protocol<RoundtripReport>(cls);
  cls.def(
      "__init__",
      [](quorlin::Unbuilt<RoundtripReport> self, bool ok, std::string stage, std::string error,
         const std::vector<std::string>& unknown_chunks) {
        // stage and error arrive by value and can be moved on; unknown_chunks is a const reference
        // and is passed as it is.
        self.build(ok, std::move(stage), std::move(error), unknown_chunks);
      },
      nb::arg("ok"), nb::arg("stage"), nb::arg("error"), nb::arg("unknown_chunks"));
  // Unlike the text fields this one needs no decoding, but it still goes through report_of so that
  // an unconstructed instance gives the same error.
  cls.def_prop_rw(
      "ok", [](nb::handle self) { return report_of(self).ok; },
      [](nb::handle self, bool value) { report_of(self).ok = value; }, nb::name("ok"), ok_doc);
  def_text_property<&RoundtripReport::stage>(cls, "stage", stage_doc);
  def_text_property<&RoundtripReport::error>(cls, "error", error_doc);
  quorlin::def_member_property(cls, "unknown_chunks", &RoundtripReport::unknown_chunks, unknown_chunks_doc);
}

// No __init__ is bound here, and roundtrip is static, so Python calls it on the class as
// Auditor.roundtrip(fs, path, version) without making an Auditor.
void register_auditor(nb::class_<Auditor>& cls) {
  quorlin::def_copy_protocol<Auditor>(cls);
  // Kept in a named local so that the pointer from c_str() stays valid until def_static has
  // returned.
  const std::string doc = quorlin::compose_docstring(
      {roundtrip_summary, roundtrip_args, std::size(roundtrip_args), "the file's outcome report"});
  cls.def_static(
      "roundtrip",
      [](FileSystem& fs, const std::string& path, const ClientVersion& version) {
        // The references mean that None for fs or version is refused with a TypeError before this
        // body runs. The binding has no call guard that releases the GIL, so a long round trip can
        // hold up other Python threads.
        return Auditor::roundtrip(fs, path, version);
      },
      nb::arg("fs"), nb::arg("path"), nb::arg("version"), doc.c_str());
}

}  // namespace

// Binds just the report and the auditor. FileSystem and ClientVersion must have been bound by the
// time roundtrip is called, or its arguments cannot be converted.
void register_audit_module(nb::module_ audit) {
  quorlin::set_doc(audit, module_doc);
  // Stays empty, since this module puts nothing in it before handing it to the finalizing call.
  nb::dict live;
  nb::class_<RoundtripReport> report(audit, "RoundtripReport", report_doc);
  nb::class_<Auditor> auditor(audit, "Auditor", auditor_doc);
  register_report(report);
  register_auditor(auditor);
  // Runs after both classes have received their members; bindings added to this module belong
  // above it.
  quorlin::finalize_live_module(audit, live);
}

}  // namespace ostrel_py
