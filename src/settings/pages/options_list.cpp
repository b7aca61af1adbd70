/*
 * Builds the page of service options and stores each change as it is made, without a save button.
 * Each control is registered under its name, which is also the name of its stored value, and Load
 * uses these registers to show the stored values or their defaults. The page stays disabled until
 * Load has run. Two boxes stand apart: the team link is shown but cannot be changed, and the
 * multi-account switch stays on only after a lookup in BioStar 2.
 */
#include "settings/pages/options_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "settings/pages/config_values.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/settings_index.h"

namespace {

using namespace settingsui;
namespace si = settings;

const char* const kEmailPrompt = "eMails, separated by semicolon [ ; ] ";
const char* const kEmailOrEmployeePrompt =
    "eMails, separated by semicolon [ ; ]  or \"EMPTY\" to use Employee eMail";

// Stores a value and tells the administrator when the configuration folder refuses it.
template <class Store>
void storeOrWarn(QWidget* owner, Store&& store) {
  try {
    store();
  } catch (const std::exception& e) {
    showError(owner, "Option not stored", QString::fromStdString(e.what()));
  }
}

}  // namespace

OptionsList::OptionsList(TDM_BS2API& api, QWidget* parent) : QWidget(parent), gAPI(api) {
  setObjectName("options_list");
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  int row = 0;
  // A check box that shares its line with a text field is added without advancing row; the addEdit
  // after it advances. Here the box and its hours field are both on row 0, and the next pair is on
  // row 1.
  addCheck(grid, row,
           {"CB_autodefine_in", "Autodefine IN -> in && last in ==> out+in IF WORKTIME <",
            si::CB_autodefine_in_default});
  addEdit(grid, row++, "E_autodefine_in_worktime_hours", "<hours>", "Autodefine IN worktime hours", true);
  addCheck(grid, row,
           {"CB_autodefine_out", "Autodefine OUT -> out && last out ==> add WORKTIME IF <",
            si::CB_autodefine_out_default});
  addEdit(grid, row++, "E_autodefine_out_worktime_hours", "<hours>", "Autodefine OUT worktime hours", true);
  addCheck(grid, row++,
           {"CB_add_users_from_skello_to_biostar", "Add \"Users\" from Skello to Biostar",
            si::CB_add_users_from_skello_to_biostar_default});
  addTerminatedCombo(grid, row++);
  addCheck(grid, row++,
           {"CB_update_name_from_skello_to_biostar", "Update \"Name\" from Skello to Biostar",
            si::CB_update_name_from_skello_to_biostar_default});
  addCheck(grid, row++,
           {"CB_update_email_from_skello_to_biostar", "Update \"eMail\" from Skello to Biostar",
            si::CB_update_email_from_skello_to_biostar_default});
  addCheck(grid, row++,
           {"CB_update_phone_from_skello_to_biostar", "Update \"Phone Number\" from Skello to Biostar",
            si::CB_update_phone_from_skello_to_biostar_default});
  link_teams_ =
      addCheck(grid, row++,
               {"CB_link_skello_teams_with_biostar_user_groups",
                "Link \"Skello Teams\" (case 1 employee = 1 team) with \"Biostar User Groups\"", false});
  // Disabled on its own account, so enabling the whole page in Load does not enable it.
  link_teams_->setEnabled(false);
  addCheck(grid, row++,
           {"CB_use_debug_info_in_log_file", "Use DEBUG info in LOG file",
            si::CB_use_debug_info_in_log_file_default});
  addCheck(grid, row++,
           {"CB_enable_multi_account", "Activate Multi-Account (Use Biostar \"Account\" custom-fileld)",
            si::CB_enable_multi_account_default});
  addCheck(grid, row,
           {"CB_send_email_on_service_not_working",
            "Inform by eMail on \"Service not Working\":", si::CB_send_email_on_service_not_working_default});
  addEdit(grid, row++, "E_send_email_on_service_not_working", kEmailPrompt, "eMails on Service not Working",
          false);
  addCheck(grid, row,
           {"CB_send_email_on_forced_attendance",
            "Inform by eMail on \"Forced Attendance\":", si::CB_send_email_on_forced_attendance_default});
  addEdit(grid, row++, "E_send_email_on_forced_attendance", kEmailOrEmployeePrompt,
          "eMails on Forced Attendance", false);
  addCheck(grid, row,
           {"CB_send_email_on_clock_not_sent",
            "Inform by eMail on \"Clock Not Sent\":", si::CB_send_email_on_clock_not_sent_default});
  addEdit(grid, row++, "E_send_email_on_clock_not_sent", kEmailOrEmployeePrompt, "eMails on Clock Not Sent",
          false);
  addCheck(grid, row,
           {"CB_log_files_storage_duration_days",
            "LOG files storage duration (days):", si::CB_log_files_storage_duration_days_default});
  addEdit(grid, row++, "E_log_files_storage_duration_days", "<days>", "LOG files storage duration in days",
          true);
  // By now row is 14, the first empty one after rows 0 to 13, and it takes up the spare height so
  // the options stay together at the top.
  grid->setRowStretch(row, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  setEnabled(false);  // nothing to edit before the first account check

  // This box has no storing handler from addCheck; its slot decides what is written.
  connect(checks_.value("CB_enable_multi_account"), &QCheckBox::toggled, this,
          &OptionsList::CB_enable_multi_accountChange);
}

// Creates the box unchecked and records its default for Load. The box's name must equal the name
// of the stored value, because both reading and writing go by it.
QCheckBox* OptionsList::addCheck(QGridLayout* grid, int row, const CheckRow& spec) {
  auto* box = new QCheckBox(spec.caption, this);
  box->setObjectName(spec.name);
  grid->addWidget(box, row, 0);
  const QString name = spec.name;
  checks_.insert(name, box);
  fallbacks_.insert(name, spec.fallback);
  // The team link is never stored, and the multi-account switch may be stored as on only once its
  // field has been found, so neither gets the plain handler.
  const bool stored_here = name != "CB_link_skello_teams_with_biostar_user_groups" &&
                           name != QString::fromStdString(si::CB_enable_multi_account);
  if (stored_here) {
    connect(box, &QCheckBox::toggled, this,
            [this, name](bool on) { storeOrWarn(this, [&] { writeBool(utf8(name), on); }); });
  }
  return box;
}

// Places a field beside the check box already on that row, so the box has to be added first. A
// digits field goes into column 1; an address field shares a new line with the box across both
// columns.
QLineEdit* OptionsList::addEdit(QGridLayout* grid, int row, const char* name, const char* prompt,
                                const QString& accessible, bool digits_only) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(name);
  edit->setPlaceholderText(prompt);
  edit->setAccessibleName(accessible);
  if (digits_only) {
    // The pattern also accepts an empty text, so a number can be cleared before another is typed.
    // The field owns the validator.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    edit->setMaximumWidth(90);
    grid->addWidget(edit, row, 1);
  } else {
    // An address list gets the rest of its check box's line, not the narrow column of the numbers.
    edit->setToolTip(prompt);
    QLayoutItem* at = grid->itemAtPosition(row, 0);
    auto* line = new QHBoxLayout;
    if (at != nullptr && at->widget() != nullptr) {
      // The box leaves the grid cell before it joins the new line, as a widget belongs to one
      // layout at a time and the line is about to cover that cell.
      QWidget* box = at->widget();
      grid->removeWidget(box);
      line->addWidget(box);
    }
    line->addWidget(edit, 1);
    grid->addLayout(line, row, 0, 1, 2);
  }
  // showEditText finds the field by this name, so it must match the settings name that Load
  // passes.
  edits_.insert(name, edit);
  const std::string value_name = name;
  // Every keystroke of the administrator is stored; showing a stored text is not a change.
  connect(edit, &QLineEdit::textEdited, this, [this, value_name](const QString& text) {
    storeOrWarn(this, [&] { writeText(value_name, utf8(text)); });
  });
  return edit;
}

void OptionsList::addTerminatedCombo(QGridLayout* grid, int row) {
  terminated_ = new QComboBox(this);
  terminated_->setObjectName("CB_delete_user_if_terminated_date");
  // The position of an entry is the value stored: 0 disables the user, 1 deletes and 2 leaves it
  // unchanged. Reordering the entries would change the meaning of values already stored.
  terminated_->addItems({"Disable \"Biostar User\" on \"Skello Terminate Date\"",
                         "Delete \"Biostar User\" on \"Skello Terminate Date\"",
                         "Leave \"Biostar User\" unchanged on \"Skello Terminate Date\""});
  // Starts with no choice, before the signal is connected, so nothing is written until Load or the
  // administrator picks an entry.
  terminated_->setCurrentIndex(-1);
  auto* label = new QLabel("Terminated employees:", this);
  label->setBuddy(terminated_);
  terminated_->setAccessibleName("Terminated employees");
  auto* line = new QHBoxLayout;
  line->addWidget(label);
  line->addWidget(terminated_, 1);
  grid->addLayout(line, row, 0, 1, 2);
  connect(terminated_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // An index of -1 means no entry is selected and is not stored.
    if (index >= 0) storeOrWarn(this, [&] { writeInteger(si::CB_delete_user_if_terminated_date, index); });
  });
}

// Shows the stored text; an empty or absent one shows the default, and an absent one with a default stores
// it, as the check boxes store theirs: what the page shows is what the service then reads.
void OptionsList::showEditText(const std::string& name, const std::string* fallback) {
  // A stored text that is not empty is shown as it is. The fallback may be nullptr, and then the
  // field simply stays empty.
  std::string text;
  const bool stored = readText(name, text);
  QString shown = stored ? qtext(text) : QString();
  if (shown.isEmpty() && fallback != nullptr) shown = qtext(*fallback);
  // setText() does not raise textEdited, so this alone stores nothing. The name must be one
  // registered by addEdit, since an unknown one would yield a null pointer.
  edits_.value(qtext(name))->setText(shown);
  // Written only when the value does not exist at all: one that exists but could not be read is
  // left alone.
  if (!stored && fallback != nullptr && !valueExists(name))
    storeOrWarn(this, [&] { writeText(name, *fallback); });
}

// Can run again to refresh the page. The controls' signals stay connected, so a box or combo whose
// state changes here passes through its own handler and writes its value; one already in the right
// state raises no signal.
void OptionsList::Load() {
  for (auto it = checks_.cbegin(); it != checks_.cend(); ++it) {
    const QString& name = it.key();
    if (name == "CB_link_skello_teams_with_biostar_user_groups") continue;
    // Taken before setChecked, which may run the multi-account handler and so add a suffix to the
    // caption.
    if (name == QString::fromStdString(si::CB_enable_multi_account) && base_caption_.isEmpty())
      base_caption_ = it.value()->text();
    // If this turns the multi-account box on, its handler runs at once and looks the field up
    // again before the loop goes on.
    it.value()->setChecked(readBoolOr(utf8(name), fallbacks_.value(name)));
  }
  link_teams_->setChecked(false);
  link_teams_->setEnabled(false);
  terminated_->setCurrentIndex(
      readIntegerOr(si::CB_delete_user_if_terminated_date, si::CB_delete_user_if_terminated_date_default));
  showEditText(si::E_autodefine_in_worktime_hours, &si::E_autodefine_in_worktime_hours_default);
  showEditText(si::E_autodefine_out_worktime_hours, &si::E_autodefine_out_worktime_hours_default);
  // The address fields have no default, so an absent one shows only its prompt and nothing is
  // written for it.
  showEditText(si::E_send_email_on_service_not_working, nullptr);
  showEditText(si::E_send_email_on_forced_attendance, nullptr);
  showEditText(si::E_send_email_on_clock_not_sent, nullptr);
  showEditText(si::E_log_files_storage_duration_days, &si::E_log_files_storage_duration_days_default);
  setEnabled(true);
}

// The multi-account switch: on only when BioStar 2 has the custom user field "ACCOUNT", whose id the
// employee job then reads.
void OptionsList::CB_enable_multi_accountChange(bool on) {
  QCheckBox* box = checks_.value(QString::fromStdString(si::CB_enable_multi_account));
  // The plain caption is captured once and each result is built from it, so repeated attempts
  // replace the suffix instead of adding another.
  if (base_caption_.isEmpty()) base_caption_ = box->text();
  // Switching off needs no lookup and is stored directly.
  if (!on) {
    storeOrWarn(this, [&] { writeBool(si::CB_enable_multi_account, false); });
    return;
  }
  QString caption;
  bool keep_on = false;
  QString failure;
  try {
    std::string field_id;
    const bool found = runOffUiThread("Looking up the BioStar 2 custom field \"ACCOUNT\"",
                                      [&] { return gAPI.assignedCustomUserField("ACCOUNT", field_id); });
    if (found) {
      // An id that is not a number throws here, before anything is written, and is treated like a
      // failed lookup.
      const int id = std::stoi(field_id);
      // The id goes first, so the switch is not stored as on if storing the id fails. With id 7
      // the caption then ends in " [Id.7]".
      writeInteger(si::CB_enable_multi_account_id, id);
      writeBool(si::CB_enable_multi_account, true);
      caption = base_caption_ + " [Id." + QString::number(id) + "]";
      keep_on = true;
    } else {
      // A missing field is an ordinary answer: it shows in the caption and the box goes back to
      // off, but no warning opens, since failure stays empty.
      caption = base_caption_ + " (field \"Account\" not found)";
    }
  } catch (const std::exception& e) {
    caption = base_caption_ + " (field \"Account\" error)";
    failure = qtext(e.what());
  }
  box->setText(caption);
  if (!keep_on) {
    // Back off without a change of the stored switch: the lookup decided nothing.
    const QSignalBlocker quiet(box);
    box->setChecked(false);
  }
  if (!failure.isEmpty())
    showWarning(this, "Multi-Account not switched on",
                "The BioStar 2 custom user field \"ACCOUNT\" could not be looked up:\r\n" + failure +
                    "\r\n\r\nNothing was stored. Check the BioStar 2 login on the configuration page, then "
                    "tick the box again.");
}
