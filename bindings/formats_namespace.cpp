// formats: the format-independent shared types and the format submodules.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string_view.h>

#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/documented.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/properties.h"
#include "bindings/quorlin/string.h"
#include "bindings/registrars.h"
#include "core/chunk.h"
#include "core/string_block.h"
#include "core/validation.h"

namespace ostrel_py {
namespace {

using ostrel::formats::ChunkBlob;
using ostrel::formats::StringBlock;
using ostrel::formats::ValidationIssue;
using ostrel::formats::ValidationReport;
using ostrel::formats::ValidationSeverity;

using quorlin::def_documented;

}  // namespace

// Fills the formats module in a fixed order: the shared classes are created first with no members,
// then the adt and common submodules, then the members of the shared classes, and then the other
// format submodules. Creating the classes up front lets the submodule registrars refer to types
// that already exist. Most members are small lambdas wrapped by on_self that forward to the native
// object, and accessors without arguments become properties. The module is finalized last, when
// its submodules are in place.
void register_formats_namespace(nb::module_ formats) {
  quorlin::set_doc(formats,
                   "Client file formats: chunked binary serialization with byte-perfect\n"
                   "round-trips. Each format submodule holds one class per format era and an\n"
                   "abstract family class whose for_version factory picks the era class.");

  // The class objects are kept in locals because their members are added further down, and this
  // one is also the scope of the nested Entry class.
  nb::class_<StringBlock> block(formats, "StringBlock",
                                "A chunk of zero-terminated strings (texture and model filenames, group\n"
                                "names), decoded into (offset, value) entries. Other chunks reference\n"
                                "entries by their byte offset in the on-disk blob; adding appends, and\n"
                                "existing offsets never move.");
  {
    static const quorlin::ArgDoc entries[] = {
        {"warning", "Suspicious, but real client files ship it; the file loads."},
        {"error", "The client would misread or crash on a file written like this."}};
    // The docstring is composed at run time, so it sits in a local string that has to outlast the
    // enum_ constructor, which receives only its c_str().
    std::string doc = quorlin::compose_class_docstring(
        {"How a validation finding affects the file's fitness for the client.", entries, 2});
    // is_arithmetic makes this an integer enum in Python, so severities can be compared and
    // ordered like numbers.
    nb::enum_<ValidationSeverity>(formats, "ValidationSeverity", nb::is_arithmetic(), doc.c_str())
        .value("warning", ValidationSeverity::warning)
        .value("error", ValidationSeverity::error);
  }
  nb::class_<ValidationIssue> issue(formats, "ValidationIssue",
                                    "One validate() finding: where it is, how bad it is, and what is wrong.");
  nb::class_<ValidationReport> report(
      formats, "ValidationReport",
      "Everything one validate() pass found, in member order. Validation is\n"
      "linter-style \u2014 it never stops at the first finding, so a broken entity\n"
      "reports every violated contract at once. A report is ok() when it holds\n"
      "no errors; warnings mark states real client files ship.");
  nb::class_<ChunkBlob> blob(formats, "ChunkBlob",
                             "An unparsed chunk payload, preserved verbatim for round-trip. Backs chunks ostrel "
                             "keeps opaque \u2014 offset-based (MOTA, MDDL) or undocumented (MPVD, MOMX).");

  // These two registrars run while the shared classes exist but are still bare. They can name
  // StringBlock or ValidationReport as types, but must not call Python methods such as
  // StringBlock.add, which are added below.
  register_adt_module(quorlin::create_submodule(formats, "adt"));
  register_common_module(quorlin::create_submodule(formats, "common"));

  // The scope is the StringBlock class and not the module, so Python sees StringBlock.Entry, and
  // block has to be created first.
  nb::class_<StringBlock::Entry> entry(block, "Entry",
                                       "One decoded string and the blob byte offset other chunks reference it by.");
  quorlin::def_copy_protocol<StringBlock::Entry>(entry);
  // An Entry made this way stands alone: constructing it puts nothing into a block, which is what
  // add() is for.
  entry.def(
      "__init__",
      [](quorlin::Unbuilt<StringBlock::Entry> self, ostrel::u32 offset, std::string value) {
        self.build(offset, std::move(value));
      },
      nb::arg("offset"), nb::arg("value"));
  quorlin::def_member_property(entry, "offset", &StringBlock::Entry::offset,
                               "Byte offset of the string in the on-disk blob.");
  quorlin::def_member_property(entry, "value", &StringBlock::Entry::value, "The string, without its terminator.");

  quorlin::def_copy_protocol<StringBlock>(block);
  {
    static const quorlin::ArgDoc args[] = {{"offset", "byte offset into the on-disk blob"}};
    // The explicit std::string copies what at() finds, so the result does not depend on the
    // block's storage, which a later add() may move. If a blob starts with "abc", its terminator
    // and "de", offset 4 gives "de" and offset 1 gives the suffix "bc".
    def_documented(
        block, "at",
        quorlin::on_self([](const StringBlock& b, ostrel::u32 offset) { return std::string(b.at(offset)); }),
        {"The string at a byte offset another chunk stored; empty if the offset lands on padding or out of range.",
         args, 1, "the referenced string (a mid-entry offset yields the suffix)"},
        nb::arg("offset"));
  }
  {
    static const quorlin::ArgDoc args[] = {{"string", "the string to append (no embedded zero bytes)"}};
    // Takes the block by non-const reference and changes it in place. On the block returned by a
    // table's strings property, the string is therefore added to the table itself.
    def_documented(
        block, "add", quorlin::on_self([](StringBlock& b, const std::string& s) { return b.add(s); }),
        {"Append a string; existing offsets never move.", args, 1,
         "the offset the new string starts at - the value to store in referencing chunks"},
        nb::arg("string"));
  }
  def_documented(
      block, "entries",
      quorlin::on_self([](const StringBlock& b) {
        nb::typed<nb::list, StringBlock::Entry> out;
        // Each entry is copied into its own Python object. Changing a returned Entry leaves the
        // block as it is, and the list stays usable after the block is gone or has grown.
        for (const auto& e : b.entries()) out.append(nb::cast(e, nb::rv_policy::copy));
        return out;
      }),
      {"The decoded entries, in blob order.", nullptr, 0, "the (offset, value) entries"});
  block.def_prop_ro("empty", quorlin::on_self([](const StringBlock& b) { return b.empty(); }),
                    nb::name("empty"),
                    "Whether the on-disk blob holds any bytes.");
  block.def_prop_ro("size", quorlin::on_self([](const StringBlock& b) { return b.size(); }),
                    nb::name("size"),
                    "The on-disk blob size in bytes, trailing padding included.");

  quorlin::def_copy_protocol<ValidationIssue>(issue);
  // The strings are taken by value and moved on, so the issue keeps its own text.
  issue.def(
      "__init__",
      [](quorlin::Unbuilt<ValidationIssue> self, ValidationSeverity severity, std::string path, std::string message) {
        self.build(severity, std::move(path), std::move(message));
      },
      nb::arg("severity"), nb::arg("path"), nb::arg("message"));
  quorlin::def_enum_property(issue, "severity", &ValidationIssue::severity, false,
                             "Whether the client would misread the file (error) or merely find it unusual (warning).");
  quorlin::def_member_property(issue, "path", &ValidationIssue::path,
                               "Member path from the validated entity, e.g.\n\"groups[3].body.indices\".");
  quorlin::def_member_property(issue, "message", &ValidationIssue::message, "What is wrong, with the numbers involved.");
  // is_operator turns a failed argument match into NotImplemented instead of a TypeError, so
  // comparing an issue with a foreign object such as 3 gives False.
  issue.def("__eq__", quorlin::on_self([](const ValidationIssue& a, const ValidationIssue& b) { return a == b; }),
            nb::is_operator());

  // Unlike ValidationIssue, the report gets no __init__ here that takes its parts; Python receives
  // reports from calls such as a table's validate().
  quorlin::def_copy_protocol<ValidationReport>(report);
  // When this is true, issues is incomplete, so the absence of a finding there does not show that
  // the contract holds.
  quorlin::def_readonly_property(report, "truncated", &ValidationReport::truncated,
                                 "Whether findings were dropped because the report hit its size cap.");
  // Exposed as a property, so Python reads report.ok without parentheses. A report with two
  // warnings and no error has ok true, error_count 0, warning_count 2 and size 2; one error more
  // makes ok false, error_count 1 and size 3.
  report.def_prop_ro("ok", quorlin::on_self([](const ValidationReport& r) { return r.ok(); }),
                     nb::name("ok"),
                     "Whether the entity is fit to write: no error-severity findings (warnings do not fail a report).");
  report.def_prop_ro("error_count", quorlin::on_self([](const ValidationReport& r) { return r.error_count(); }),
                     nb::name("error_count"),
                     "The number of error-severity findings.");
  report.def_prop_ro("warning_count", quorlin::on_self([](const ValidationReport& r) { return r.warning_count(); }),
                     nb::name("warning_count"),
                     "The number of warning-severity findings.");
  quorlin::def_readonly_property(report, "issues", &ValidationReport::issues,
                                 "Every finding, in the order the walk recorded them.");
  report.def_prop_ro("size", quorlin::on_self([](const ValidationReport& r) { return r.size(); }),
                     nb::name("size"),
                     "The total finding count (errors and warnings).");
  // Compares two reports by the native operator, with the same NotImplemented answer for foreign
  // operands as on issues.
  report.def("__eq__", quorlin::on_self([](const ValidationReport& a, const ValidationReport& b) { return a == b; }),
             nb::is_operator());

  // A blob can be copied, compared and measured from Python, but the members added here give no
  // access to its bytes.
  quorlin::def_copy_protocol<ChunkBlob>(blob);
  blob.def_prop_ro("empty", quorlin::on_self([](const ChunkBlob& b) { return b.empty(); }), nb::name("empty"),
                   "Whether the payload holds any bytes.");
  blob.def_prop_ro("size", quorlin::on_self([](const ChunkBlob& b) { return b.size(); }), nb::name("size"),
                   "The payload size in bytes.");
  blob.def("__eq__", quorlin::on_self([](const ChunkBlob& a, const ChunkBlob& b) { return a == b; }),
           nb::is_operator());

  // By now the shared classes have their members, so these registrars, unlike the adt and common
  // ones, find them complete.
  register_m2_module(quorlin::create_submodule(formats, "m2"));
  register_wdl_module(quorlin::create_submodule(formats, "wdl"));
  register_wdt_module(quorlin::create_submodule(formats, "wdt"));
  register_wmo_module(quorlin::create_submodule(formats, "wmo"));
  register_blp_module(quorlin::create_submodule(formats, "blp"));
  // Stays last: a class or submodule attached to formats after this call would come too late for
  // the finalizing step.
  quorlin::finalize_live_module(formats);
}

}  // namespace ostrel_py
