/*
 * Defines the flag coverage check and the validate methods of roots, groups and group bodies,
 * which start from an empty report and pass it through the shared template walks. The explicit
 * instantiations at the end let other source files link to these methods although their
 * definitions are visible only here.
 */
#include "formats/wmo/validation.h"

#include "formats/wmo/wmo_group.h"
#include "formats/wmo/wmo_root.h"

namespace ostrel::formats::wmo {

void check_group_flag_coverage(u32 group_flags, u32 flag, std::size_t present, std::size_t needed,
                               std::string_view name, ValidationSeverity severity, ValidationReport& report) {
  // Both numbers are layer counts: with has_two_motv set, one texcoords layer gives 1 < 2 and a
  // finding, while two layers give none.
  if ((group_flags & flag) != flag || present >= needed) return;
  std::string message =
      fmt::format("group flag {:#x} is set but only {} of {} {} present", flag, present, needed, name);
  if (severity == ValidationSeverity::error)
    report.add_error(std::string(name), std::move(message));
  else
    report.add_warning(std::string(name), std::move(message));
}

namespace root::detail {

template <ClientVersion V>
ValidationReport WMORoot<V>::validate() const {
  ValidationReport report;
  validate_wmo_root_counts(*this, report);
  validate_wmo_root_refs(*this, report);
  return report;
}

}  // namespace root::detail

namespace group::detail {

template <ClientVersion V>
ValidationReport WMOGroupBody<V>::validate() const {
  ValidationReport report;
  validate_wmo_body_counts(*this, report);
  validate_wmo_body_refs(*this, report);
  return report;
}

template <ClientVersion V>
ValidationReport WMOGroup<V>::validate() const {
  ValidationReport report;
  validate_wmo_group_into(*this, report);
  return report;
}

}  // namespace group::detail

#define OSTREL_WMO_ROOT_VALIDATION(PREFIX, E) template ValidationReport E::validate() const;
#define OSTREL_WMO_GROUP_VALIDATION(PREFIX, V)                                   \
  template ValidationReport group::detail::WMOGroupBody<V>::validate() const; \
  template ValidationReport group::detail::WMOGroup<V>::validate() const;
// These must follow the member definitions above, and an era absent from the lists has no validate
// to link to.
OSTREL_WMO_ROOT_ERAS(OSTREL_WMO_ROOT_VALIDATION, )
OSTREL_WMO_GROUP_ERAS(OSTREL_WMO_GROUP_VALIDATION, )
#undef OSTREL_WMO_ROOT_VALIDATION
#undef OSTREL_WMO_GROUP_VALIDATION

}  // namespace ostrel::formats::wmo
