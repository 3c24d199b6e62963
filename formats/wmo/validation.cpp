#include "formats/wmo/validation.h"

#include "formats/wmo/wmo_group.h"
#include "formats/wmo/wmo_root.h"

namespace ostrel::formats::wmo {

void check_group_flag_coverage(u32 group_flags, u32 flag, std::size_t present, std::size_t needed,
                               std::string_view name, ValidationSeverity severity, ValidationReport& report) {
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

template <ClientVersion V>
Expected<> WMORoot<V>::ensure_valid() const {
  return validate().to_result();
}

template ValidationReport WMORoot<versions::vanilla>::validate() const;
template ValidationReport WMORoot<versions::legion>::validate() const;
template ValidationReport WMORoot<versions::bfa>::validate() const;
template ValidationReport WMORoot<versions::shadowlands>::validate() const;
template ValidationReport WMORoot<versions::the_war_within>::validate() const;
template Expected<> WMORoot<versions::vanilla>::ensure_valid() const;
template Expected<> WMORoot<versions::legion>::ensure_valid() const;
template Expected<> WMORoot<versions::bfa>::ensure_valid() const;
template Expected<> WMORoot<versions::shadowlands>::ensure_valid() const;
template Expected<> WMORoot<versions::the_war_within>::ensure_valid() const;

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
Expected<> WMOGroupBody<V>::ensure_valid() const {
  return validate().to_result();
}

template <ClientVersion V>
ValidationReport WMOGroup<V>::validate() const {
  ValidationReport report;
  validate_wmo_group_into(*this, report);
  return report;
}

template <ClientVersion V>
Expected<> WMOGroup<V>::ensure_valid() const {
  return validate().to_result();
}

#define OSTREL_WMO_GROUP_VALIDATION(era)                               \
  template ValidationReport WMOGroupBody<versions::era>::validate() const; \
  template Expected<> WMOGroupBody<versions::era>::ensure_valid() const;   \
  template ValidationReport WMOGroup<versions::era>::validate() const;     \
  template Expected<> WMOGroup<versions::era>::ensure_valid() const;
OSTREL_WMO_GROUP_VALIDATION(vanilla)
OSTREL_WMO_GROUP_VALIDATION(cata)
OSTREL_WMO_GROUP_VALIDATION(mop)
OSTREL_WMO_GROUP_VALIDATION(wod)
OSTREL_WMO_GROUP_VALIDATION(legion)
OSTREL_WMO_GROUP_VALIDATION(bfa)
OSTREL_WMO_GROUP_VALIDATION(shadowlands)
OSTREL_WMO_GROUP_VALIDATION(dragonflight)
#undef OSTREL_WMO_GROUP_VALIDATION

}  // namespace group::detail

}  // namespace ostrel::formats::wmo
