// The employee job's settings: the run options with their fallbacks and the values of one Skello account.
#pragma once

#include <string>

class TAPIRegistry;

namespace employeesync {

// What to do with employees whose contracts have ended ("CB_delete_user_if_terminated_date").
enum class TerminatedMode { Disable = 0, Delete = 1, Leave = 2 };

// The options read at the start of every run. A value that cannot be read takes its fallback.
struct RunSettings {
  bool add_users = true;                         // "CB_add_users_from_skello_to_biostar"
  TerminatedMode mode = TerminatedMode::Delete;  // "CB_delete_user_if_terminated_date"
  bool update_name = true;                       // "CB_update_name_from_skello_to_biostar"
  bool update_email = false;                     // "CB_update_email_from_skello_to_biostar"
  bool update_phone = false;                     // "CB_update_phone_from_skello_to_biostar"
  bool debug = false;                            // "CB_use_debug_info_in_log_file"

  static RunSettings Read(const TAPIRegistry& reg);
  // 0 disables, 1 deletes, 2 leaves unchanged; any other number disables.
  static TerminatedMode ModeOf(int value);
};

// One Skello account n: its name, organisation id and the paths of the values taken from an employee.
struct Account {
  int n = 1;
  std::string name;             // "skello-api-name-" + n
  std::string organisation_id;  // "skello-api-url-" + n
  std::string id_path;          // "skello_id_to_biostar_" + n
  std::string title_path;       // "skello_field_title_" + n; empty: titles are not managed
  std::string csn_path;         // "skello_csn_card_" + n; empty: cards are not managed

  bool titlesManaged() const { return !title_path.empty(); }
  bool cardsManaged() const { return !csn_path.empty(); }

  // The account's name is read by the caller, which decides from it whether the account exists.
  static Account Read(const TAPIRegistry& reg, int n, std::string name);
};

}  // namespace employeesync
