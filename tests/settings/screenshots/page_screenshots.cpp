// Renders the test page and the user-id change page, filled from the in-process fakes, to PNG files:
//   settings_page_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdio>

#include "settings/pages/test_page.h"
#include "settings/pages/user_id_change.h"
#include "support/page_site.h"

namespace {

// Both outcomes are printed with the full path, and the result goes back to main, which turns it
// into the exit code.
bool save(QWidget& widget, const QDir& folder, const QString& name) {
  const QString path = folder.filePath(name);
  const bool saved = widget.grab().save(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

void seed(settingstest::PageSite& env) {
  auto& skello = env.site.skello();
  // With a page size of 2 the three employees below do not fit on one page: two on the first, one
  // on the second.
  skello.setPageSize(2);
  env.site.addEmployee(sim::SkelloFake::makeEmployee("1201", "Marta", "Vidal", "marta@example.com"));
  env.site.addEmployee(sim::SkelloFake::makeEmployee("1202", "Joan", "Puig"));
  env.site.addEmployee(sim::SkelloFake::makeEmployee("1203", "Laia", "Serra"));
  auto& biostar = env.site.biostar();
  sim::Bs2User marta = sim::bs2User("1201", "Marta Vidal");
  marta.cards = {biostar.addCard(sim::bs2Card("3041226"))};
  marta.fingerprint_count = 2;
  marta.face_count = 1;
  env.site.addUser(marta);
  sim::Bs2User joan = sim::bs2User("1202", "Joan Puig");
  joan.pin = "hash";
  env.site.addUser(joan);
  env.site.addUser("1203", "Laia Serra");
  env.site.addUser("2201", "Marta Vidal (new id)");
  env.site.addUser("2202", "Joan Puig (new id)");
}

}  // namespace

int main(int argc, char** argv) {
  // This must come before QApplication, whose constructor picks the platform plugin. A value
  // already set by the caller is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QDir folder(argc > 1 ? argv[1] : ".");
  if (!QDir().mkpath(folder.path())) return 1;
  settingstest::PageSite env;
  seed(env);

  TTestPage page(env.bs2, env.skello);
  page.accountCombo()->addItem("Main");
  page.shopCombo()->addItem("1");
  page.resize(760, 560);
  page.show();
  QTest::mouseClick(page.findChild<QPushButton*>("Btn_test_get_employees"), Qt::LeftButton);
  QTest::keyClicks(page.findChild<QLineEdit*>("E_test_employee_id"), "1201");
  QTest::mouseClick(page.findChild<QPushButton*>("Btn_test_post_clock_in"), Qt::LeftButton);
  bool ok = save(page, folder, "test_page.png");

  TFUserIdChange frame;
  frame.resize(760, 420);
  frame.show();
  frame.Inicialitza(env.bs2);
  // Finds a row by the id it shows, so the clicks below do not depend on the grid's order; -1
  // means that no row has the id.
  auto rowOf = [&](const QString& id) {
    for (int row = 0; row < frame.grid()->rowCount(); ++row) {
      if (frame.cell(row, TFUserIdChange::SC_id) == id) return row;
    }
    return -1;
  };
  // The rows ticked are the two of the same person, Marta under 1201 and under 2201.
  frame.SG_UsersCellClick(rowOf("1201"), TFUserIdChange::GC_selected);
  frame.SG_UsersCellClick(rowOf("2201"), TFUserIdChange::GC_selected);
  // save stands before the && so that the second picture is written even when the first one
  // failed.
  ok = save(frame, folder, "user_id_change.png") && ok;
  return ok ? 0 : 1;
}
