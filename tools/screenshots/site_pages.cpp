/*
 * Walks an open settings window through its pages, clicking the real buttons, and saves a picture
 * of each stage. Dialogs that would wait for a user get a runner that shows them, takes the
 * picture and returns false. Settings changed to provoke a warning or fill a preview are put back
 * afterwards. The functions share the window and the stored settings, so each leaves the prompts
 * answered automatically for the next. A missing tile, row or view is reported through fail() and
 * the run goes on.
 */
#include "site_pages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "platform/clock.h"
#include "service/admin/status_report.h"
#include "service/core/app_service.h"
#include "service/punch/device_health.h"
#include "service/punch/punch_store.h"
#include "settings/app/bottom_panel.h"
#include "settings/app/main_window.h"
#include "settings/config/app_config.h"
#include "settings/config/punch_preview_view.h"
#include "settings/config/service_panel.h"
#include "settings/config/service_status_view.h"
#include "settings/dialogs/start_date_dialog.h"
#include "settings/pages/device_editor.h"
#include "settings/pages/device_tile.h"
#include "settings/pages/devices_ti.h"
#include "settings/pages/test_page.h"
#include "settings/pages/user_id_change.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "shots.h"

namespace shots {
namespace {

// The first active and the first inactive tile.
pages::TDeviceBlock* tileOf(TFMain& window, bool active) {
  for (pages::TDeviceBlock* tile : window.TI_Devices()->tiles())
    if (tile->active() == active) return tile;
  return nullptr;
}

void editorPictures(TFMain& window) {
  // The runner takes the place of the editor's own modal run. The window title tells which of the
  // two pictures this is.
  deviceeditor::setRunner([](TFDeviceParameters& editor) {
    editor.show();
    shoot(&editor, editor.windowTitle().endsWith("INACTIVE") ? "09_device_editor_inactive"
                                                             : "08_device_editor_active");
    return false;
  });
  for (bool active : {true, false}) {
    if (pages::TDeviceBlock* tile = tileOf(window, active))
      tile->Seleccionar_SelectEditFullDeviceParameters();
    else
      fail(active ? "no active device" : "no inactive device");
  }
  // Removes the runner, so that later editors open in their normal way.
  deviceeditor::setRunner({});
}

void startDatePicture(TFMain& window) {
  startdate::setRunner([](StartDateDialog& dialog) {
    dialog.show();
    shoot(&dialog, "10_start_date_dialog");
    return false;
  });
  // Calls the drop handler directly with the tile's own start label, which opens the dialog
  // without a simulated mouse drag.
  if (pages::TDeviceBlock* tile = tileOf(window, true)) tile->DeviceBlockLabel_DragDrop(tile->startLabel());
  startdate::setRunner({});
}

// The account check run while account 2 holds a wrong organisation id: its warning, real and modal.
void warningPicture(TFMain& window) {
  const std::string folder = appIdentity().config_folder;
  const std::string name = settings::skelloApiUrl(2);
  const std::string organisation = TAPIRegistry::GetString(folder, name);
  // An empty value means that there is no second account. Leaving here, before anything is
  // changed, needs no clean-up.
  if (organisation.empty()) {
    fail("no second Skello account for the account-check warning");
    return;
  }
  TAPIRegistry::SetString(folder, name, "org-wrong");
  // Without a handler a real box appears, which shootNextMessageBox() needs. The automatic answers
  // are set again right after it, or a later prompt would wait for a user.
  settingsui::setPromptHandler({});  // the real message box
  shootNextMessageBox("05_account_check_warning",
                      [&] { window.FAppBottomPanel()->Btn_AccesAplicacio()->click(); });
  answerPromptsWithDefault();
  TAPIRegistry::SetString(folder, name, organisation);
}

}  // namespace

void applicationPages(TFMain& window) {
  warningPicture(window);
  // Clicked again with the right organisation back in place; this time the click has to open the
  // application settings.
  window.FAppBottomPanel()->Btn_AccesAplicacio()->click();
  if (window.TC()->currentWidget() != window.TI_aplicacio()) fail("the application settings did not open");
  window.TC_aplicacio()->setCurrentIndex(0);
  shoot(&window, "06_options_list");
  window.TC_aplicacio()->setCurrentIndex(1);
  shoot(&window, "07_devices_tab");
  editorPictures(window);
  startDatePicture(window);
  window.TC_aplicacio()->setCurrentIndex(2);
  shoot(&window, "11_user_groups");
  window.TC_aplicacio()->setCurrentIndex(0);
}

void testPage(TFMain& window) {
  window.FAppBottomPanel()->imgTest()->click();
  TestPage* page = window.testPage();
  page->accountCombo()->setCurrentIndex(0);
  page->findChild<QPushButton*>("Btn_test_get_employees")->click();
  auto* employee = page->findChild<QLineEdit*>("E_test_employee_id");
  employee->clear();
  // Sent as key events, so that the field reacts as it does to typing. Keys add to the text
  // already there, hence the clear() before.
  QTest::keyClicks(employee, "101");
  page->findChild<QPushButton*>("Btn_test_post_clock_in")->click();
  shoot(&window, "12_test_page");
}

void userIdPage(TFMain& window) {
  window.FAppBottomPanel()->imgUserIdChange()->click();
  TFUserIdChange* tool = window.FUserChange();
  auto rowOf = [tool](const QString& id) {
    for (int row = 0; row < tool->grid()->rowCount(); ++row)
      if (tool->cell(row, TFUserIdChange::SC_id) == id) return row;
    // No row has this id; the caller checks for a negative row before it clicks.
    return -1;
  };
  const int origin = rowOf("101");
  const int destination = rowOf("104");
  if (origin < 0 || destination < 0) {
    fail("users 101 and 104 are not in the user-id grid");
    return;
  }
  // The order counts: the first click marks the origin, the second the destination. The check
  // below confirms both before the picture is taken.
  tool->SG_UsersCellClick(origin, TFUserIdChange::GC_selected);
  tool->SG_UsersCellClick(destination, TFUserIdChange::GC_selected);
  if (tool->marker(origin) != TFUserIdChange::kOriginPicture ||
      tool->marker(destination) != TFUserIdChange::kDestinationPicture)
    fail("the origin and destination markers are not set");
  shoot(&window, "13_user_id_change");
}

namespace {

// Two weeks of a simulated site in the store's device health: every selected device badges on working
// days, the last one went quiet three days ago (unplugged), so that the chart shows it at a glance.
void simulateTwoWeeks() {
  const statusreport::Report report = statusreport::collect(statusreport::UnitQuery{false, {"systemctl"}});
  TdmDDBB store;
  store.connectar(TAppService::GetPathServei() + "DDBB.db");
  for (size_t d = 0; d < report.devices.size(); ++d) {
    // The last device is the quiet one, also when it is the only one.
    const bool quiet = d + 1 == report.devices.size();
    // Runs from the oldest day to the newest. A normal device gets 14 days, 13 back to today; the
    // quiet one gets 11 and ends three days ago.
    for (int back = 13; back >= (quiet ? 3 : 0); --back) {
      const std::string day = DeviceHealthTally::LocalDayBefore(back);
      // Varies between 18 and 28 without random numbers, so the counts do not change from run to
      // run. Device 1 three days back: (7 + 15) % 11 = 0, which gives 18.
      const int64_t posted = 18 + static_cast<int64_t>((d * 7 + static_cast<size_t>(back) * 5) % 11);
      const int64_t skipped = (back + static_cast<int>(d)) % 4 == 0 ? 2 : 0;
      const int64_t set_aside = back == 6 && d == 0 ? 1 : 0;
      // The last punch lies a whole number of days and some minutes before now. For device 2 three
      // days back that is 72 hours and 54 minutes.
      const auto last = qclock::now() - std::chrono::hours(24 * back) - std::chrono::minutes(40 + 7 * d);
      // The first count is the sum of the other three. Device 0 six days back has 26 posted, 1 set
      // aside and 0 skipped, so 27 in total.
      store.AddDeviceHealth({report.devices[d].id, day, posted + skipped + set_aside, posted, set_aside,
                             skipped, isotime::formatLocal(last)});
    }
  }
  store.desconnectar();
}

}  // namespace

void statusView(TFMain& window) {
  // Has to run before the report button is clicked, so that the view finds the two weeks in the
  // store.
  simulateTwoWeeks();
  window.FAppBottomPanel()->imgConfig()->click();
  ServicePanel* panel = window.FAppConfig()->servicePanel();
  panel->Btn_Service_Report()->click();
  if (panel->statusView() == nullptr) {
    fail("the service status view did not open");
    return;
  }
  shoot(panel->statusView(), "14_service_status");
  // The preview as after a back-fill: the first device's read mark moved back, so that the next run would
  // read its punches again (the mark is put back afterwards).
  const statusreport::Report report = statusreport::collect(statusreport::UnitQuery{false, {"systemctl"}});
  // With no devices the name stays empty, and the steps below then leave the settings alone.
  const std::string mark_name =
      report.devices.empty() ? "" : settings::deviceUltimLlegit(report.devices[0].id);
  const std::string mark =
      mark_name.empty() ? "" : TAPIRegistry::GetString(appIdentity().config_folder, mark_name);
  if (!mark_name.empty()) TAPIRegistry::SetString(appIdentity().config_folder, mark_name, "");
  panel->statusView()->previewButton()->click();
  // Put back straight after the click and before the result is checked, so the mark is restored
  // whether or not the preview opened.
  if (!mark_name.empty()) TAPIRegistry::SetString(appIdentity().config_folder, mark_name, mark);
  if (panel->statusView()->previewView() == nullptr || !panel->statusView()->previewView()->isVisible()) {
    fail("the preview of the next punch run did not open");
  } else {
    shoot(panel->statusView()->previewView(), "18_punch_preview");
    panel->statusView()->previewView()->close();
  }
  panel->statusView()->close();
}

}  // namespace shots
