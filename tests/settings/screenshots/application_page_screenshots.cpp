// settings_page_screenshots: renders the application settings page's tabs and dialogs offscreen from a
// small demonstration site (in-process fakes) and writes one PNG each into the folder given.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdio>

#include "settings/dialogs/start_date_dialog.h"
#include "settings/pages/device_editor.h"
#include "settings/pages/device_key_row.h"
#include "settings/pages/device_tile.h"
#include "shared/foundation/settings_index.h"
#include "support/app_page_fixture.h"

namespace {

// Set once in main, before the first save. It sits at file scope because the runner lambdas below
// capture nothing and reach it only through save.
QString out_dir;

// Pending layout and paint events run before the grab, so the picture shows the widget after its
// latest changes. A picture that cannot be written is named on stderr and the run goes on; main
// still returns 0.
void save(QWidget& widget, const char* name) {
  widget.ensurePolished();
  QCoreApplication::processEvents();
  const QString file = QDir(out_dir).filePath(QString(name) + ".png");
  if (!widget.grab().save(file)) std::fprintf(stderr, "could not write %s\n", qPrintable(file));
}

void seed(settingstest::AppPageFixture& page) {
  auto& site = page.site;
  site.configureAccount(2, "Girona", "org-2", "key-2");
  site.skello().addShop("org-1", "1041", "Barcelona Eixample");
  site.skello().addShop("org-1", "1042", "Barcelona Port");
  site.skello().addShop("org-2", "2001", "Girona Centre");
  page.addDevice("541", "Entrance", true, 1, "10", 4);
  page.addDevice("542", "Staff door", true, 1, "10", 4);
  page.addDevice("600", "Warehouse", false, 0, "10", 4);
  page.addDevice("700", "Door controller", false, 1, "7", 0);  // not a T&A device: no tile
  site.setString(settings::deviceUltimLlegit("541"), "2025-01-09T06:00:00.000Z");
  site.mapKey("541", 1, "in", "1041");
  site.mapKey("541", 2, "out", "1041");
  site.mapKey("541", 3, "break", "1041");
  site.biostar().addGroup({"2", "Kitchen", "1"});
  site.biostar().addGroup({"3", "Floor staff", "1"});
  site.setBool(settings::userGroupDevice("2", "541"), true);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  out_dir = argc > 1 ? argv[1] : "docs/screenshots";
  QDir().mkpath(out_dir);
  settingstest::AppPageFixture page;
  seed(page);
  page.clickAccess();

  QTabWidget tabs;
  tabs.resize(640, 600);
  // Each page is detached from its present parent first; addTab then makes it a child of the tab
  // widget.
  page.options->setParent(nullptr);
  page.devices->setParent(nullptr);
  page.groups->setParent(nullptr);
  tabs.addTab(page.options, "Configuration Parameters");
  tabs.addTab(page.devices, "Devices to Punch");
  tabs.addTab(page.groups, "User Groups");
  tabs.show();
  save(tabs, "options_list");
  tabs.setCurrentIndex(1);
  save(tabs, "devices_tab");
  tabs.setCurrentIndex(2);
  save(tabs, "user_groups");

  // The runner takes the place of the dialog's own run: it shows the editor, takes the picture and
  // returns false at once, so nobody has to close anything. The window title picks the file name,
  // which lets one runner serve both tiles opened below.
  deviceeditor::setRunner([](TFDeviceParameters& editor) {
    editor.show();
    save(editor,
         editor.windowTitle().endsWith("INACTIVE") ? "device_editor_inactive" : "device_editor_active");
    return false;
  });
  page.devices->tile("541")->Seleccionar_SelectEditFullDeviceParameters();
  page.devices->tile("600")->Seleccionar_SelectEditFullDeviceParameters();

  startdate::setRunner([](TStartDateDialog& dialog) {
    dialog.show();
    save(dialog, "start_date_dialog");
    return false;
  });
  // Calling the drop handler with the tile's own start label opens the start date dialog without a
  // real drag.
  page.devices->tile("541")->DeviceBlockLabel_DragDrop(page.devices->tile("541")->startLabel());

  QMessageBox warning(QMessageBox::Warning, "Skello account check",
                      "ERROR API ACCESS with Account: \"Girona\"\r\n", QMessageBox::Close);
  warning.show();
  save(warning, "account_check_warning");
  // removeTab does not delete a page, so the three are deleted by hand below. Going from index 2
  // down to 0 keeps the remaining indexes valid.
  tabs.removeTab(2);
  tabs.removeTab(1);
  tabs.removeTab(0);
  delete page.options;
  delete page.devices;
  delete page.groups;
  return 0;
}
