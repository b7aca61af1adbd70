// The device editor: caption and size, the header row per mode, stored choices shown, red marks, the
// all-shops combo, the row drag's renumbering, OK storing only changed rows, Cancel with the question,
// inactive devices, unreadable modes, and what the tile sends to BioStar 2.
#include "settings/pages/device_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/json_path.h"
#include "settings/pages/device_key_row.h"
#include "settings/pages/device_tile.h"
#include "shared/devices/device_block.h"
#include "shared/devices/tna_settings.h"
#include "shared/foundation/settings_index.h"
#include "support/app_page_fixture.h"

namespace {

using Json = nlohmann::ordered_json;
using settingsui::PromptButton;

// Ids run from s1 and names from "Shop 1", so the combo index is one less than the shop number:
// index 1 is "Shop 2" with id s2.
Json shopsOf(int count) {
  Json shops = Json::array();
  for (int i = 1; i <= count; ++i)
    shops.push_back({{"id", "s" + std::to_string(i)}, {"name", "Shop " + std::to_string(i)}});
  return shops;
}

// The defaults describe a device with a readable mode and a label for each of the codes 1 to 16.
// Code 0 has none, so key_labels[0] is "F1" and belongs to code 1. The tests change the active
// flag, the mode or the number of labels to reach the special cases.
DeviceEditorInput input(bool active, const std::string& mode = "1", int keys = 16) {
  DeviceEditorInput in;
  in.device_id = "541";
  in.device_name = "Entrance";
  in.tna_mode = mode;
  in.fixed_code = 0;
  in.required = true;
  for (int i = 1; i <= keys; ++i) in.key_labels.push_back("F" + std::to_string(i));
  in.active = active;
  in.actions = tna::ActionList();
  in.shops = shopsOf(3);
  return in;
}

// Most tests go through run(): stored choices are prepared first, the runner acts on the open
// editor, and afterwards the test compares two separate results, the choices in the settings and
// the returned body for the device.
class DeviceEditorTest : public ::testing::Test {
 protected:
  void TearDown() override { deviceeditor::setRunner({}); }
  // Runs the editor with `work` as what the administrator does; returns the body.
  std::string run(const DeviceEditorInput& in, const std::function<bool(TFDeviceParameters&)>& work) {
    // The runner stays installed after the call, and it refers to the caller's locals; TearDown()
    // removes it.
    deviceeditor::setRunner(work);
    return Execute_SelectEditFullDeviceParameters(nullptr, in);
  }
  // Clicks the real button and returns the dialog's own result, so a refused OK would not count as
  // accepted. Its signature is that of a runner, and one test passes it directly.
  static bool clickOk(TFDeviceParameters& editor) {
    editor.show();
    QTest::mouseClick(editor.okButton(), Qt::LeftButton);
    return editor.result() == QDialog::Accepted;
  }
  settingstest::AppPageFixture page;
  testsupport::SiteFixture& site = page.site;
};

TEST_F(DeviceEditorTest, ShowsTheDeviceAndItsStoredChoices) {
  site.mapKey("541", 1, "in", "s2");
  // The missing shop is the important case: the combo cannot show it, yet OK must not mistake the
  // blank for a change and overwrite the stored id.
  site.mapKey("541", 2, "out", "gone");  // a shop that no longer exists: none shown, nothing lost
  site.setInteger(settings::FDevSCT_Width, 700);
  run(input(true, "1", 10), [&](TFDeviceParameters& editor) {
    EXPECT_EQ(editor.objectName(), "FDevSCT");
    EXPECT_EQ(editor.windowTitle(), "Entrance (541) - ACTIVE");
    // The width comes from the setting above. No height was stored, so 550 is the editor's own
    // value.
    EXPECT_EQ(editor.size(), QSize(700, 550));
    // Codes 0 to 16, whatever the number of labels the device has; here it has 10.
    EXPECT_EQ(editor.rows().size(), 17);
    EXPECT_EQ(editor.modeCombo()->currentText(), "By User");
    EXPECT_FALSE(editor.requiredSwitch()->isHidden());
    EXPECT_TRUE(editor.requiredSwitch()->isChecked());
    EXPECT_TRUE(editor.fixedCodeCombo()->isHidden());
    EXPECT_EQ(editor.fixedCodeCombo()->currentText(), "Code 1") << "a stored code below 1 counts as 1";
    // The two controls replace each other: "By User" shows the required switch, and this mode
    // shows the fixed code instead.
    editor.modeCombo()->setCurrentIndex(4);
    EXPECT_TRUE(editor.requiredSwitch()->isHidden());
    EXPECT_FALSE(editor.fixedCodeCombo()->isHidden());
    EXPECT_TRUE(editor.tnaModified);

    // Code 0 has no label on the device, so its field is empty and locked even on an active
    // device.
    EXPECT_EQ(editor.row(0)->labelField()->text(), "");
    EXPECT_FALSE(editor.row(0)->labelField()->isEnabled());
    EXPECT_EQ(editor.row(10)->labelField()->text(), "F10");
    EXPECT_EQ(editor.row(11)->labelField()->text(), "") << "fewer keys than codes";
    EXPECT_EQ(editor.row(1)->actionCombo()->currentText(), "Clock-In");
    EXPECT_EQ(editor.row(1)->shopCombo()->currentText(), "Shop 2");
    EXPECT_EQ(editor.row(1)->shopCombo()->objectName(), "__CBLOCATION_1");
    // Index -1 stands both for a stored shop that is not in the list and, in the next row, for no
    // stored shop.
    EXPECT_EQ(editor.row(2)->shopCombo()->currentIndex(), -1);
    EXPECT_EQ(editor.row(3)->shopCombo()->currentIndex(), -1) << "no shop stored: none shown";
    EXPECT_EQ(editor.row(3)->actionCombo()->currentText(), "<no use>");
    EXPECT_EQ(editor.row(3)->actionCombo()->maxVisibleItems(), 20);
    EXPECT_FALSE(editor.row(3)->actionCombo()->itemIcon(1).isNull()) << "the action pictures";
    EXPECT_EQ(editor.findChild<QLabel*>("tnakey_16")->text(), "16");
    return clickOk(editor);
  });
  // Closing the editor writes its size, so the height has a stored value now.
  EXPECT_EQ(settingstest::storedInteger(settings::FDevSCT_Height), 550);
  EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("541", "2"), "gone") << "not changed, not stored";
}

TEST_F(DeviceEditorTest, OkStoresOnlyTheChangedRowsAndReturnsTheBody) {
  // A choice the administrator does not touch; it has to be there unchanged after OK.
  site.mapKey("541", 7, "break", "s3");
  const std::string body = run(input(true), [&](TFDeviceParameters& editor) {
    editor.row(1)->actionCombo()->setCurrentIndex(2);  // Clock-In
    // Index 1 is already the second shop, as the list has no blank entry at the top.
    editor.row(1)->shopCombo()->setCurrentIndex(1);    // Shop 2
    EXPECT_TRUE(editor.row(1)->actionCombo()->styleSheet().contains("#c62828")) << "red mark";
    editor.row(2)->actionCombo()->setCurrentIndex(3);  // Clock-Out, shop untouched
    QLineEdit* label = editor.row(3)->labelField();
    label->selectAll();
    // Typed as key events, because QLineEdit emits textEdited for typing but not for setText().
    // The quotes in the text check that the label is escaped in the JSON body.
    QTest::keyClicks(label, "Lunch \"1\"");
    EXPECT_TRUE(label->styleSheet().contains("#c62828"));
    QLineEdit* other = editor.row(4)->labelField();
    QTest::keyClicks(other, "x");
    // Undo puts the original label back and takes the red mark off, so this row counts as
    // unchanged again.
    editor.row(4)->undoAction()->trigger();
    EXPECT_EQ(other->text(), "F4");
    EXPECT_TRUE(other->styleSheet().isEmpty()) << "black again";
    return clickOk(editor);
  });
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "1"), "in");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("541", "1"), "s2");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "2"), "out");
  // Action and shop are tracked separately: row 2 changed its action, so just the action is
  // written.
  EXPECT_FALSE(site.valueExists(settings::tnaKeyLocationId("541", "2"))) << "an unchanged shop is not stored";
  // A label belongs to the device. It travels in the body and leaves no stored choice for code 3.
  EXPECT_FALSE(site.valueExists(settings::tnaKeyUrl("541", "3")));
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "7"), "break");
  const Json sent = jsonpath::parse(body);
  EXPECT_EQ(jsonpath::getText(sent, "Device.tna.mode"), "1");
  EXPECT_EQ(jsonpath::getText(sent, "Device.tna.required"), "true");
  // All sixteen labels are sent although one has changed. The array starts with code 1, so index 2
  // is code 3.
  EXPECT_EQ(sent["Device"]["tna"]["tna_keys"].size(), 16u);
  EXPECT_EQ(sent["Device"]["tna"]["tna_keys"][2]["label"], "Lunch \"1\"");
  EXPECT_EQ(sent["Device"]["tna"]["tna_keys"][3]["label"], "F4");
}

TEST_F(DeviceEditorTest, OkWithoutChangesStoresAndSendsNothing) {
  // An empty body is the sign that there is nothing to send to the device.
  EXPECT_EQ(run(input(true), clickOk), "");
  EXPECT_FALSE(site.valueExists(settings::tnaKeyUrl("541", "1")));
}

TEST_F(DeviceEditorTest, TheHeaderShopComboMarksAllSeventeenShops) {
  run(input(true), [&](TFDeviceParameters& editor) {
    QComboBox* all = editor.allShopsCombo();
    EXPECT_EQ(all->currentIndex(), -1);
    all->setCurrentIndex(2);
    // Qt emits activated for a choice by the user and not for setCurrentIndex(), so the signal has
    // to be sent by hand.
    emit all->activated(2);
    EXPECT_EQ(all->currentIndex(), -1) << "back to blank";
    for (DeviceKeyRow* row : editor.rows()) EXPECT_TRUE(row->shopChanged()) << row->code();
    return clickOk(editor);
  });
  // Code 0 takes part as well, which makes seventeen stored shops. Index 2 of the combo is s3.
  for (int c = 0; c <= 16; ++c) {
    EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("541", std::to_string(c)), "s3") << c;
    EXPECT_FALSE(site.valueExists(settings::tnaKeyUrl("541", std::to_string(c)))) << "actions untouched";
  }
}

TEST_F(DeviceEditorTest, DroppingCodeFiveOnCodeTwoRenumbersAndStoresTheFourRows) {
  site.mapKey("541", 5, "break", "s3");
  site.mapKey("541", 2, "in", "s1");
  site.mapKey("541", 6, "out", "s2");
  const std::string body = run(input(true), [&](TFDeviceParameters& editor) {
    // Row 5 takes code 2, and the rows 2, 3 and 4 each move up by one to 3, 4 and 5. The labels
    // from code 2 on then read F5, F2, F3, F4, F6.
    editor.LB_ClockType_DragChange(5, 2);
    EXPECT_EQ(editor.row(2)->labelField()->text(), "F5");
    EXPECT_EQ(editor.row(3)->labelField()->text(), "F2");
    EXPECT_EQ(editor.row(5)->labelField()->text(), "F4");
    // The code label and its object name belong to the position, not to the moved row, so they are
    // renumbered.
    EXPECT_EQ(editor.row(2)->codeLabel()->text(), "2");
    EXPECT_EQ(editor.row(2)->codeLabel()->objectName(), "tnakey_2");
    return clickOk(editor);
  });
  // The action and the shop travel with their row: "break" and s3 were stored under code 5 and are
  // now under code 2.
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "2"), "break");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("541", "2"), "s3");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "3"), "in");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("541", "3"), "s1");
  // Code 4 now holds the former row 3, which had no action.
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "4"), "");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "6"), "out") << "rows after the move keep their codes";
  // A copy on purpose of the type: the parsed document is a temporary and is gone after this
  // statement, so a reference into it would dangle.
  const Json keys = jsonpath::parse(body)["Device"]["tna"]["tna_keys"];
  EXPECT_EQ(keys[1]["label"], "F5");
  EXPECT_EQ(keys[2]["label"], "F2");
  EXPECT_EQ(keys[4]["label"], "F4");
  EXPECT_EQ(keys[5]["label"], "F6");
}

TEST_F(DeviceEditorTest, ARowDroppedOnCodeZeroLosesItsLabelField) {
  page.prompts.answer(PromptButton::Yes);  // discard on Cancel
  run(input(true), [&](TFDeviceParameters& editor) {
    // The longest possible move: row 16 goes to the top and each other row gets a code one higher,
    // so the former code 0 becomes code 1.
    editor.LB_ClockType_DragChange(16, 0);
    EXPECT_EQ(editor.row(0)->labelField()->text(), "F16");
    // The moved row keeps its text but is locked, because the field follows the rule for code 0.
    // The former code 0 is unlocked in turn.
    EXPECT_FALSE(editor.row(0)->labelField()->isEnabled());
    EXPECT_TRUE(editor.row(1)->labelField()->isEnabled());
    EXPECT_EQ(editor.row(1)->labelField()->text(), "") << "the former code 0";
    return false;
  });
}

TEST_F(DeviceEditorTest, CancelWithChangesAnsweredNoKeepsTheEditorWithItsChanges) {
  int shown = 0;
  // The answers are used in order: No brings the same editor back, and Yes then lets it close
  // without saving.
  page.prompts.answer(PromptButton::No);
  page.prompts.answer(PromptButton::Yes);
  const std::string body = run(input(true), [&](TFDeviceParameters& editor) {
    // Counts the runs of the runner. The first run makes the change, and the second must find it
    // still there.
    ++shown;
    if (shown == 1) editor.row(1)->actionCombo()->setCurrentIndex(2);
    if (shown == 2) {
      EXPECT_EQ(editor.row(1)->actionCombo()->currentText(), "Clock-In") << "changes kept";
    }
    editor.show();
    if (shown == 2) {
      editor.close();  // closing the window asks the same
    } else {
      // The first round leaves by the Cancel button and the second by closing the window, so both
      // ways have to ask.
      QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
    }
    return editor.result() == QDialog::Accepted;
  });
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(page.prompts.shown().size(), 2);
  EXPECT_EQ(page.prompts.lastText(),
            "Changes made to the device configuration will be lost.\r\nAre you sure?");
  // Discarding leaves neither a body nor a stored action.
  EXPECT_EQ(body, "");
  EXPECT_FALSE(site.valueExists(settings::tnaKeyUrl("541", "1")));
}

TEST_F(DeviceEditorTest, AnUnreadableModeIsReportedAndTheKeysStayEditable) {
  // The mode is not a number. The error is reported, but all rows are built and can be changed.
  const std::string body = run(input(true, "abc"), [&](TFDeviceParameters& editor) {
    EXPECT_EQ(editor.rows().size(), 17);
    editor.row(1)->actionCombo()->setCurrentIndex(2);
    return clickOk(editor);
  });
  ASSERT_FALSE(page.prompts.shown().isEmpty());
  EXPECT_TRUE(page.prompts.shown().front().text.startsWith(
      "Error on \"TFDeviceParameters.Execute_SelectEditFullDeviceParameters\": "));
  // The choice is stored even though the body stays empty, so the two results of OK do not depend
  // on each other.
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "1"), "in");
  EXPECT_EQ(body, "") << "no mode to send";
}

TEST_F(DeviceEditorTest, ALongLabelIsCutAtSixteen) {
  page.prompts.answer(PromptButton::Yes);  // discard on Cancel
  run(input(true), [&](TFDeviceParameters& editor) {
    QLineEdit* label = editor.row(1)->labelField();
    editor.show();
    // Everything is selected so that the paste replaces "F1" and does not add to it.
    label->selectAll();
    QApplication::clipboard()->setText("A label far longer than sixteen");
    label->paste();
    // Sixteen characters with the three spaces counted: 1 + 1 + 5 + 1 + 3 + 1 + 4.
    EXPECT_EQ(label->text(), "A label far long");
    return false;
  });
}

// Through a tile: an active device gets the body, an inactive one only its stored choices.
TEST_F(DeviceEditorTest, TheTileSendsTheBodyOnlyForAnActiveDevice) {
  // The last argument is the status: 1 makes the editor's title end in ACTIVE, 0 in INACTIVE.
  page.addDevice("541", "Entrance", true, 1);
  page.addDevice("600", "Back door", true, 0);
  page.devices->Upload(tna::ActionList(), shopsOf(2));
  deviceeditor::setRunner([&](TFDeviceParameters& editor) {
    EXPECT_FALSE(editor.row(1)->labelField()->isEnabled() && editor.windowTitle().endsWith("INACTIVE"));
    if (editor.windowTitle().endsWith("INACTIVE")) {
      EXPECT_FALSE(editor.modeCombo()->isEnabled());
      editor.LB_ClockType_DragChange(3, 1);  // rows do not move on an inactive device
      EXPECT_EQ(editor.row(1)->labelField()->text(), "F1");
    }
    editor.row(1)->actionCombo()->setCurrentIndex(3);
    editor.row(1)->shopCombo()->setCurrentIndex(1);
    // The space before ACTIVE matters, since "INACTIVE" ends with the same letters. The label
    // change gives the active device something new to receive.
    if (editor.windowTitle().endsWith(" ACTIVE")) QTest::keyClicks(editor.row(2)->labelField(), "+");
    return clickOk(editor);
  });
  page.devices->tile("600")->Seleccionar_SelectEditFullDeviceParameters();
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("600", "1"), "out");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("600", "1"), "s2");
  // The inactive device keeps its choices in the settings and gets no request to change its
  // configuration.
  EXPECT_EQ(site.biostar().device("600")->config_updates, 0);

  page.devices->tile("541")->Seleccionar_SelectEditFullDeviceParameters();
  EXPECT_EQ(site.biostar().device("541")->config_updates, 1);
  EXPECT_TRUE(page.prompts.shown().isEmpty());

  // No method is set on this fault, so it already hits the reading of the device and the editor
  // does not open.
  site.biostar().addFault(settingstest::fault("/api/devices/541", 500));
  page.devices->tile("541")->Seleccionar_SelectEditFullDeviceParameters();
  EXPECT_EQ(page.prompts.lastText(), "Error on reading device \"541\": HTTPProtocolError:500");
  EXPECT_EQ(site.biostar().device("541")->config_updates, 1) << "no editor, nothing sent";
  // The first fault must go, or the read would fail again and the update would not be reached.
  site.biostar().clearFaults();
  sim::Fault put = settingstest::fault("/api/devices/541", 500);
  // Limited to PUT: the device can be read and edited, and the failure comes when the body is
  // sent.
  put.method = "PUT";
  site.biostar().addFault(put);
  page.devices->tile("541")->Seleccionar_SelectEditFullDeviceParameters();
  ASSERT_FALSE(page.prompts.shown().isEmpty());
  EXPECT_TRUE(page.prompts.lastText().startsWith("Error on UPDATING DEVICE \"541\" INFO: "))
      << page.prompts.lastText().toStdString();
}

}  // namespace
