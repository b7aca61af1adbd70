/*
 * Turns the stored settings into the two plain structs that the employee job works with.
 * RunSettings::Read passes its reads through boolOr or intOr, so a missing or malformed option
 * can't stop a run. Account::Read has no such net: an exception from one of its reads reaches the
 * caller.
 */
#include "service/employees/employee_settings.h"

#include <exception>
#include <utility>

#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"

namespace employeesync {

namespace {

bool boolOr(const TAPIRegistry& reg, const std::string& name, bool fallback) {
  try {
    return reg.ReadBoolExcept(name);
  } catch (const std::exception&) {
    return fallback;
  }
}

// Catches only what the read throws. A number that reads well but makes no sense is passed on, and
// ModeOf deals with it.
int intOr(const TAPIRegistry& reg, const std::string& name, int fallback) {
  try {
    return reg.ReadInteger(name);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

// A stored 7 ends in the default branch and disables, so a stray number never deletes users.
TerminatedMode RunSettings::ModeOf(int value) {
  switch (value) {
    case 1:
      return TerminatedMode::Delete;
    case 2:
      return TerminatedMode::Leave;
    default:
      return TerminatedMode::Disable;
  }
}

RunSettings RunSettings::Read(const TAPIRegistry& reg) {
  RunSettings s;
  s.add_users = boolOr(reg, settings::CB_add_users_from_skello_to_biostar,
                       settings::CB_add_users_from_skello_to_biostar_default);
  // Two fallbacks apply in turn: an unreadable value becomes the settings default, then ModeOf
  // maps that number like a stored one.
  s.mode = ModeOf(intOr(reg, settings::CB_delete_user_if_terminated_date,
                        settings::CB_delete_user_if_terminated_date_default));
  s.update_name = boolOr(reg, settings::CB_update_name_from_skello_to_biostar,
                         settings::CB_update_name_from_skello_to_biostar_default);
  s.update_email = boolOr(reg, settings::CB_update_email_from_skello_to_biostar,
                          settings::CB_update_email_from_skello_to_biostar_default);
  s.update_phone = boolOr(reg, settings::CB_update_phone_from_skello_to_biostar,
                          settings::CB_update_phone_from_skello_to_biostar_default);
  s.debug =
      boolOr(reg, settings::CB_use_debug_info_in_log_file, settings::CB_use_debug_info_in_log_file_default);
  return s;
}

Account Account::Read(const TAPIRegistry& reg, int n, std::string name) {
  Account a;
  a.n = n;
  a.name = std::move(name);
  // The paths may come back empty; titlesManaged() and cardsManaged() then switch that part of the
  // sync off for this account.
  a.organisation_id = reg.ReadString(settings::skelloApiUrl(n));
  a.id_path = reg.ReadString(settings::skelloIdToBiostar(n));
  a.title_path = reg.ReadString(settings::skelloFieldTitle(n));
  a.csn_path = reg.ReadString(settings::skelloCsnCard(n));
  return a;
}

}  // namespace employeesync
