// The controls of the test page, their layout and their wiring; what the buttons do is in
// test_page_actions.cpp.
#include "settings/pages/test_page.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>

#include "settings/pages/test_page_support.h"
#include "settings/widgets/look.h"
#include "settings/widgets/page_widgets.h"
#include "shared/foundation/settings_index.h"

// The order of the calls matters: the control pointers have no initial value, so buildControls
// must create them before buildLayout places them and wire connects them. The URL field is filled
// last, once the account combo it reads exists.
TestPage::TestPage(TDM_BS2API& bs2, TDM_apiSKELLO& skello, QWidget* parent)
    : QWidget(parent), bs2_(bs2), skello_(skello) {
  setObjectName("TestPage");
  buildControls();
  buildLayout();
  wire();
  refreshOfferedUrls();
}

// Stores the tag as a dynamic property, which the click handler in wire() reads back to tell
// punch() what to post. The accessible name says more than the short caption, for example "Post
// break" for "break".
QPushButton* TestPage::punchButton(const char* name, const QString& caption, int tag,
                                   const QString& accessible) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  button->setProperty("tag", tag);
  button->setAccessibleName(accessible);
  return button;
}

// Created in screen order, so that the tab order follows the screen.
void TestPage::buildControls() {
  cbx_select_account_test = new QComboBox(this);
  cbx_select_account_test->setObjectName("cbx_select_account_test");
  cbx_select_account_test->setToolTip("Account");
  cbx_select_account_test->setMinimumWidth(180);
  cbx_select_shopid_test = new QComboBox(this);
  cbx_select_shopid_test->setObjectName("cbx_select_shopid_test");
  cbx_select_shopid_test->setToolTip("ShopId");
  cbx_select_shopid_test->setMinimumWidth(110);
  Btn_test_clear = new QPushButton("Clear", this);
  Btn_test_clear->setObjectName("Btn_test_clear");
  Btn_test_clear->setAccessibleName("Clear test output");

  E_test_employee_id = new QLineEdit(this);
  E_test_employee_id->setObjectName("E_test_employee_id");
  E_test_employee_id->setPlaceholderText("employee_id");
  // The pattern also accepts an empty text, so the field can be cleared again; the handlers that
  // need an employee test for the empty field themselves.
  E_test_employee_id->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]*"), E_test_employee_id));
  E_test_employee_id->setMaximumWidth(140);
  Btn_test_get_employees = new QPushButton("Emp.", this);
  Btn_test_get_employees->setObjectName("Btn_test_get_employees");
  Btn_test_get_employees->setToolTip("Get Employees");
  Btn_test_get_employees->setAccessibleName("Get Employees");
  Btn_test_post_clock_in = punchButton("Btn_test_post_clock_in", "clock-in", 1, "Post clock-in");
  Btn_test_post_clock_out = punchButton("Btn_test_post_clock_out", "clock-out", 2, "Post clock-out");
  Btn_test_post_clock_io = punchButton("Btn_test_post_clock_io", "clock-io", 3, "Post clock-io");
  Btn_test_port_break_start = punchButton("Btn_test_port_break_start", "break", 4, "Post break");
  Btn_test_post_clock_in->setToolTip("Clock-in now (context menu: at a chosen date-time)");
  Btn_test_post_clock_out->setToolTip("Clock-out now (context menu: at a chosen date-time)");
  Btn_test_post_clock_io->setToolTip("Clock-in, or clock-out when this employee's shift is open");
  Btn_test_port_break_start->setToolTip("Start the break, or end the open one");

  // The date-time menu items sit in the context menu of their buttons (right click or the menu key).
  change_date_time_in = new QAction("clock-in at date-time...", Btn_test_post_clock_in);
  change_date_time_in->setObjectName("change_date_time_in");
  // Same number as the clock-in button, so that the menu item and the button end in the same case
  // of punch(); only the date-time differs.
  change_date_time_in->setProperty("tag", 1);
  Btn_test_post_clock_in->addAction(change_date_time_in);
  // With this policy Qt builds the context menu from the button's own actions; under the default
  // policy the added action would not show up on a right click.
  Btn_test_post_clock_in->setContextMenuPolicy(Qt::ActionsContextMenu);
  change_date_time = new QAction("clock-out at date-time...", Btn_test_post_clock_out);
  change_date_time->setObjectName("change_date_time");
  change_date_time->setProperty("tag", 2);
  Btn_test_post_clock_out->addAction(change_date_time);
  Btn_test_post_clock_out->setContextMenuPolicy(Qt::ActionsContextMenu);

  E_test_csn_card = new QLineEdit(this);
  E_test_csn_card->setObjectName("E_test_csn_card");
  E_test_csn_card->setPlaceholderText("csn card");
  E_test_csn_card->setMaximumWidth(200);
  Btn_test_add_csn_card = new QPushButton("csn card", this);
  Btn_test_add_csn_card->setObjectName("Btn_test_add_csn_card");
  Btn_test_add_csn_card->setToolTip("Send \"CSN Card\" as the employee's first \"CSN Biostar Card\"");
  Btn_test_add_csn_card->setAccessibleName("Send CSN card");

  CE_test_endpoint_url = new QComboBox(this);
  CE_test_endpoint_url->setObjectName("CE_test_endpoint_url");
  CE_test_endpoint_url->setEditable(true);
  // Pressing Return in the editable field would otherwise add the typed text to the list, which
  // holds just what offeredUrls returns.
  CE_test_endpoint_url->setInsertPolicy(QComboBox::NoInsert);
  CE_test_endpoint_url->setToolTip("send endpoints");
  CE_test_endpoint_url->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  Btn_test_endpoint_send = new QPushButton("Send", this);
  Btn_test_endpoint_send->setObjectName("Btn_test_endpoint_send");
  Btn_test_endpoint_send->setAccessibleName("Send request");
  M_test_endpoint_body = new QPlainTextEdit(this);
  M_test_endpoint_body->setObjectName("M_test_endpoint_body");
  M_test_endpoint_body->setPlaceholderText("body (empty: GET, otherwise POST)");
  M_test_endpoint_body->setTabChangesFocus(true);
  M_test_endpoint_body->setFixedHeight(64);

  Btn_test_2_clear = new QPushButton("Clear", this);
  Btn_test_2_clear->setObjectName("Btn_test_2_clear");
  Btn_test_2_clear->setAccessibleName("Clear test output (bottom)");
  M_test = new QPlainTextEdit(this);
  M_test->setObjectName("M_test");
  M_test->setReadOnly(true);
  M_test->setTabChangesFocus(true);
  M_test->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  M_test->setFont(settingsui::fixedPitchFont());
  // Must follow setReadOnly, which sets the interaction flags itself. With both flags the output
  // can be selected and copied by mouse or keyboard and still not be edited.
  M_test->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// Labels go to column 0 and fields to column 1. The label is placed with row and the field with
// row++, so both land on the same line: account 0, punches 1, card 2, request 3, body 4. The
// nested layouts are created without a parent and get their owner when they are added to the grid
// or the outer layout.
void TestPage::buildLayout() {
  auto* heading = pagewidgets::heading("Test API", "LB_test_heading", this);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  int row = 0;

  auto* account_row = new QHBoxLayout;
  account_row->addWidget(cbx_select_account_test);
  account_row->addWidget(pagewidgets::buddyLabel("ShopId:", cbx_select_shopid_test, this));
  account_row->addWidget(cbx_select_shopid_test);
  account_row->addStretch(1);
  account_row->addWidget(Btn_test_clear);
  grid->addWidget(pagewidgets::buddyLabel("Account:", cbx_select_account_test, this), row, 0);
  grid->addLayout(account_row, row++, 1);

  auto* punch_row = new QHBoxLayout;
  punch_row->addWidget(E_test_employee_id);
  punch_row->addWidget(Btn_test_get_employees);
  punch_row->addSpacing(12);
  for (auto* button :
       {Btn_test_post_clock_in, Btn_test_post_clock_out, Btn_test_post_clock_io, Btn_test_port_break_start}) {
    punch_row->addWidget(button);
  }
  punch_row->addStretch(1);
  grid->addWidget(pagewidgets::buddyLabel("Employee Id.:", E_test_employee_id, this), row, 0);
  grid->addLayout(punch_row, row++, 1);

  auto* card_row = new QHBoxLayout;
  card_row->addWidget(E_test_csn_card);
  card_row->addWidget(Btn_test_add_csn_card);
  card_row->addStretch(1);
  grid->addWidget(pagewidgets::buddyLabel("CSN card:", E_test_csn_card, this), row, 0);
  grid->addLayout(card_row, row++, 1);

  auto* url_row = new QHBoxLayout;
  url_row->addWidget(CE_test_endpoint_url, 1);
  url_row->addWidget(Btn_test_endpoint_send);
  grid->addWidget(pagewidgets::buddyLabel("Request:", CE_test_endpoint_url, this), row, 0);
  grid->addLayout(url_row, row++, 1);
  grid->addWidget(pagewidgets::buddyLabel("Body:", M_test_endpoint_body, this), row, 0, Qt::AlignTop);
  grid->addWidget(M_test_endpoint_body, row++, 1);

  auto* output_row = new QHBoxLayout;
  output_row->addWidget(pagewidgets::buddyLabel("Output:", M_test, this));
  output_row->addStretch(1);
  output_row->addWidget(Btn_test_2_clear);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(grid);
  layout->addLayout(output_row);
  // The memo has the only stretch factor in this layout, so extra window height goes to the
  // output; the body field keeps its fixed height.
  layout->addWidget(M_test, 1);
}

void TestPage::wire() {
  connect(Btn_test_get_employees, &QPushButton::clicked, this, [this] { Btn_test_get_employeesClick(); });
  connect(Btn_test_endpoint_send, &QPushButton::clicked, this, [this] { Btn_test_endpoint_sendClick(); });
  connect(Btn_test_add_csn_card, &QPushButton::clicked, this, [this] { Btn_test_add_csn_cardClick(); });
  for (auto* button :
       {Btn_test_post_clock_in, Btn_test_post_clock_out, Btn_test_post_clock_io, Btn_test_port_break_start}) {
    // The loop variable is captured by value, since the lambda runs long after the loop has ended.
    // The time is taken inside the lambda, so a punch carries the moment of the click and not that
    // of the wiring.
    connect(button, &QPushButton::clicked, this, [this, button] {
      Btn_test_post_clock_inoutClick(button->property("tag").toInt(), testpage::nowLocalIso());
    });
  }
  for (auto* action : {change_date_time_in, change_date_time}) {
    connect(action, &QAction::triggered, this,
            [this, action] { change_date_timeClick(action->property("tag").toInt()); });
  }
  for (auto* button : {Btn_test_clear, Btn_test_2_clear}) {
    connect(button, &QPushButton::clicked, M_test, &QPlainTextEdit::clear);
  }
  // The Skello entry of the URL field follows the selected account.
  connect(cbx_select_account_test, &QComboBox::currentIndexChanged, this, [this] { refreshOfferedUrls(); });
}

void TestPage::showEvent(QShowEvent* event) {
  // Configuration values may have changed while the page was hidden, so the offered URLs are read
  // again here.
  refreshOfferedUrls();
  QWidget::showEvent(event);
}

// Rebuilds the list from the configuration and puts the text of the field back, so that a
// half-typed request survives a change of account or a switch of pages. The text has to be read
// before clear(), which empties the edit field too.
void TestPage::refreshOfferedUrls() {
  const QString typed = CE_test_endpoint_url->currentText();
  const bool had_entries = CE_test_endpoint_url->count() > 0;
  // With nothing selected selectedAccount() is 0 and account 1 is used instead, so the list can be
  // filled before the account combo has entries.
  const int account = selectedAccount() > 0 ? selectedAccount() : 1;
  CE_test_endpoint_url->clear();
  for (const auto& entry : testpage::offeredUrls(account, bs2_)) {
    CE_test_endpoint_url->addItem(QString::fromStdString(entry));
  }
  // On the first fill the count was 0 and there is no earlier text to keep; the combo then shows
  // its first entry, the Skello one.
  if (had_entries) CE_test_endpoint_url->setEditText(typed);
}

void TestPage::writeLine(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace("\r\n", "\n");
  M_test->appendPlainText(shown);
  // appendPlainText follows the end only when the view was already there, so the bar is moved
  // explicitly for a user who had scrolled up.
  M_test->verticalScrollBar()->setValue(M_test->verticalScrollBar()->maximum());
}

int TestPage::selectedAccount() const {
  // Turns the combo index into the account number: index 0 is account 1, and index -1 of an empty
  // or unselected combo gives 0.
  return cbx_select_account_test->currentIndex() + 1;
}

std::string TestPage::employeeField() const {
  return E_test_employee_id->text().toStdString();
}
