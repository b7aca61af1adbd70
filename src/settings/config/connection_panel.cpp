/*
 * Lets the user enter the BioStar 2 connection, tries it and stores it once it works. fill loads
 * the stored values into the fields, tryLogin copies them out for the login off the UI thread, and
 * storeConnection writes them only after a success. The result is kept in the widget's "Tag"
 * property, set by setHeader and read by valid, and the login handler is called after each attempt
 * so that the owner can adapt its view. The two certificate settings are stored as they change,
 * independently of the login.
 */
#include "settings/config/connection_panel.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>

#include "settings/config/field_builders.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"

namespace {

// The base text of the header; setHeader adds a suffix to it while there is no valid login.
const QString kHeader = "BIOSTAR2 API COMMUNICATION";

QLabel* caption(QWidget* parent, const QString& text, int x, int y, int w) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, w, 17);
  return label;
}

QLineEdit* field(QWidget* parent, const QString& name, int x, int y, int w, QLabel* buddy) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, w, 22);
  // The buddy link gives the caption's field the focus through a caption shortcut; pass null for a
  // field without a caption.
  if (buddy != nullptr) buddy->setBuddy(edit);
  return edit;
}

// Removes the first occurrence of `what`, ignoring case.
QString withoutFirst(QString text, const QString& what) {
  // A text that does not contain the part comes back unchanged, so fill can chain these calls
  // without testing first.
  const int at = static_cast<int>(text.indexOf(what, 0, Qt::CaseInsensitive));
  if (at >= 0) text.remove(at, what.size());
  return text;
}

// The cause of a login that failed on TLS, in words, with the two fields that decide it ("" for any other
// failure, whose text stays unshown).
QString tlsCause(const std::string& error) {
  const QString text = QString::fromStdString(error);
  // The kind of failure is recognised only by these words in the error text, so a change in the
  // wording of the client's errors can turn the explanation off.
  const bool tls = text.contains("SSL", Qt::CaseInsensitive) || text.contains("TLS", Qt::CaseInsensitive) ||
                   text.contains("certificate", Qt::CaseInsensitive);
  if (!tls) return "";
  return "The BioStar 2 server's certificate was not accepted (" + text +
         "). Set \"CA file:\" to the CA or certificate file (PEM) of the server, or tick \"Skip certificate "
         "check\".";
}

}  // namespace

// The panel does not own the client; it must outlive every login made here.
ConnectionPanel::ConnectionPanel(QWidget* parent, TDM_BS2API* api) : QFrame(parent), api_(api) {
  setObjectName("LBI_bs2_api");
  setProperty("Tag", 0);
  build();
}

void ConnectionPanel::build() {
  setFixedHeight(150);
  L_bs2_api_header_ = new QLabel(kHeader, this);
  L_bs2_api_header_->setObjectName("L_bs2_api_header");
  L_bs2_api_header_->setGeometry(16, 2, 500, 25);
  QFont bold = L_bs2_api_header_->font();
  bold.setBold(true);
  L_bs2_api_header_->setFont(bold);
  // Starts as unavailable, so valid() is false until a login succeeds.
  setHeader(false);

  QLabel* l_protocol = caption(this, "Protocol", 16, 28, 110);
  l_protocol->setObjectName("Label3");
  RB_http_ = new QRadioButton("HTTP", this);
  RB_http_->setObjectName("RB_http");
  RB_http_->setGeometry(16, 46, 58, 22);
  RB_https_ = new QRadioButton("HTTPS", this);
  RB_https_->setObjectName("RB_https");
  RB_https_->setGeometry(72, 46, 70, 22);
  // HTTPS is the choice until fill reads the stored protocol. The toggle handler is not connected
  // yet, so nothing runs here.
  RB_https_->setChecked(true);
  auto* group = new QButtonGroup(this);
  group->addButton(RB_http_);
  group->addButton(RB_https_);
  RB_http_->setAccessibleName("Protocol HTTP");
  RB_https_->setAccessibleName("Protocol HTTPS");

  QLabel* l_ip = caption(this, "IP", 150, 28, 200);
  l_ip->setObjectName("L_bs2_api_url");
  E_bs2_api_ip_ = field(this, "E_bs2_api_ip", 150, 46, 200, l_ip);
  E_bs2_api_ip_->setText("127.0.0.1");
  E_bs2_api_ip_->setAccessibleName("BioStar 2 server IP");
  QLabel* l_port = caption(this, "Port", 358, 28, 60);
  l_port->setObjectName("Label2");
  E_bs2_api_port_ = field(this, "E_bs2_api_port", 358, 46, 60, l_port);
  E_bs2_api_port_->setText("443");
  E_bs2_api_port_->setAccessibleName("BioStar 2 server port");
  // The T&A port is kept but not shown: it follows the protocol unless stored.
  QLabel* l_ta = caption(this, "T&&A Port", 430, 28, 60);
  l_ta->setObjectName("L_bs2_api_ta_port");
  auto* slash = caption(this, "/", 422, 48, 8);
  slash->setObjectName("L_bs2_api_port_slash");
  E_bs2_api_ta_port_ = field(this, "E_bs2_api_ta_port", 430, 46, 60, l_ta);
  E_bs2_api_ta_port_->setText("3002");
  E_bs2_api_ta_port_->setAccessibleName("BioStar 2 T&A port");
  // Only the display is dropped: tryLogin passes this field's port to the client, and
  // storeConnection saves it and builds the T&A URL from it.
  l_ta->hide();
  slash->hide();
  E_bs2_api_ta_port_->hide();

  QLabel* l_user = caption(this, "User Id.:", 16, 70, 126);
  l_user->setObjectName("L_bs2_userid");
  E_bs2_userid_ = field(this, "E_bs2_userid", 16, 88, 126, l_user);
  E_bs2_userid_->setPlaceholderText("<Admin. 'Login Id'>");
  E_bs2_userid_->setAccessibleName("BioStar 2 User Id.");
  QLabel* l_password = caption(this, "Password:", 150, 70, 200);
  l_password->setObjectName("L_bs2_password");
  E_bs2_password_ = field(this, "E_bs2_password", 150, 88, 200, l_password);
  E_bs2_password_->setPlaceholderText("<Admin. - 'Password'>");
  E_bs2_password_->setEchoMode(QLineEdit::Password);
  E_bs2_password_->setAccessibleName("BioStar 2 Password");
  fieldbuilders::NewRevealButton(E_bs2_password_, "Btn_bs2_password", "Show BioStar 2 password");
  // E_bs2_password_return: Enter logs in.
  connect(E_bs2_password_, &QLineEdit::returnPressed, this, [this] { tryLogin(); });
  btn_try_api_login_ = new QPushButton("Try Biostar2 local API Login ", this);
  btn_try_api_login_->setObjectName("btn_try_api_login");
  btn_try_api_login_->setGeometry(358, 86, 168, 26);
  btn_try_api_login_->setDefault(false);
  connect(btn_try_api_login_, &QPushButton::clicked, this, [this] { tryLogin(); });
  buildTlsRow();
  L_bs2_api_cause_ = new QLabel(this);
  L_bs2_api_cause_->setObjectName("L_bs2_api_cause");
  L_bs2_api_cause_->setWordWrap(true);
  L_bs2_api_cause_->setStyleSheet("color: #c62828;");
  // This place lies at the lower edge of the normal panel height; showCause makes the panel taller
  // before the text can be seen in full.
  L_bs2_api_cause_->setGeometry(16, 144, 510, 34);
  L_bs2_api_cause_->hide();
  // The two radio buttons exclude each other, so a change of either toggles this one and a single
  // connection is enough. It is made after buildTlsRow because the handler uses the controls of
  // that row.
  connect(RB_http_, &QRadioButton::toggled, this, [this] { protocolChanged(); });
}

// The TLS settings the BioStar 2 client reads: a CA or certificate file to trust, or no verification.
void ConnectionPanel::buildTlsRow() {
  QLabel* l_ca = caption(this, "CA file:", 16, 121, 52);
  l_ca->setObjectName("L_bs2_api_ca_file");
  // This field is tied to its own setting and is saved on change, which is why storeConnection
  // does not write it.
  E_bs2_api_ca_file_ = fieldbuilders::NewEditField(this, QString::fromStdString(settings::bs2_api_ca_file),
                                                   "", "", 70, 119 - 18, 250, false);
  E_bs2_api_ca_file_->setObjectName("E_bs2_api_ca_file");
  E_bs2_api_ca_file_->setPlaceholderText("<trusted certificate (PEM)>");
  E_bs2_api_ca_file_->setAccessibleName("BioStar 2 CA or certificate file");
  E_bs2_api_ca_file_->setToolTip(
      "A PEM file with the CA or the certificate of the BioStar 2 server to trust");
  l_ca->setBuddy(E_bs2_api_ca_file_);
  Btn_bs2_api_ca_file_ = new QToolButton(this);
  Btn_bs2_api_ca_file_->setObjectName("Btn_bs2_api_ca_file");
  Btn_bs2_api_ca_file_->setText("...");
  Btn_bs2_api_ca_file_->setAccessibleName("Choose the CA or certificate file");
  Btn_bs2_api_ca_file_->setToolTip("Choose the CA or certificate file");
  Btn_bs2_api_ca_file_->setGeometry(322, 119, 26, 22);
  connect(Btn_bs2_api_ca_file_, &QToolButton::clicked, this, [this] { chooseCaFile(); });
  CB_bs2_api_tls_no_verify_ = new QCheckBox("Skip certificate check", this);
  CB_bs2_api_tls_no_verify_->setObjectName("CB_bs2_api_tls_no_verify");
  CB_bs2_api_tls_no_verify_->setGeometry(358, 119, 170, 22);
  CB_bs2_api_tls_no_verify_->setToolTip("Accept any certificate of the BioStar 2 server (not recommended)");
  try {
    // Set before the handler is connected, so a stored "on" does not bring up the confirmation
    // question each time the panel is built. When the value cannot be read the box stays unticked
    // and certificates are checked.
    CB_bs2_api_tls_no_verify_->setChecked(
        TAPIRegistry::GetBool(fieldbuilders::configFolder(), settings::bs2_api_tls_no_verify));
  } catch (const std::exception&) {
  }
  connect(CB_bs2_api_tls_no_verify_, &QCheckBox::toggled, this, [this](bool on) { noVerifyToggled(on); });
}

void ConnectionPanel::chooseCaFile() {
  const QString file =
      QFileDialog::getOpenFileName(this, "BioStar 2 CA or certificate file", E_bs2_api_ca_file_->text(),
                                   "Certificates (*.pem *.crt *.cer);;All files (*)");
  // A cancelled dialog returns an empty name and leaves the present file in place.
  if (!file.isEmpty()) E_bs2_api_ca_file_->setText(file);  // its change handler stores it
}

void ConnectionPanel::noVerifyToggled(bool checked) {
  // Only turning the check off needs a confirmation; turning it on again is stored at once.
  if (checked && !settingsui::askYesNo(
                     this, "Certificate verification",
                     "Without certificate verification anyone on the network can pose as the BioStar 2 "
                     "server and receive the administrator password.\r\nTurn verification off?")) {
    // Without the blocker, unticking the box would call this handler again and write the setting.
    // After a "No" the stored value stays untouched.
    const QSignalBlocker block(CB_bs2_api_tls_no_verify_);
    CB_bs2_api_tls_no_verify_->setChecked(false);
    return;
  }
  try {
    TAPIRegistry::SetBool(fieldbuilders::configFolder(), settings::bs2_api_tls_no_verify, checked);
  } catch (const std::exception& e) {
    settingsui::showError(this, "Setting not saved", QString::fromStdString(e.what()));
  }
}

void ConnectionPanel::protocolChanged() {
  // The certificate controls have a meaning only under HTTPS. They are disabled, not emptied, so
  // their values return with the protocol.
  const bool https = RB_https_->isChecked();
  E_bs2_api_ca_file_->setEnabled(https);
  Btn_bs2_api_ca_file_->setEnabled(https);
  CB_bs2_api_tls_no_verify_->setEnabled(https);
}

void ConnectionPanel::setHeader(bool valid) {
  L_bs2_api_header_->setText(valid ? kHeader : kHeader + " - UNAVAILABLE");
  L_bs2_api_header_->setStyleSheet(valid ? "color: #1a7f37;" : "color: #c62828;");
  // The property is the panel's login state itself, not just a display value: valid() reads it, so
  // header and state change together here.
  setProperty("Tag", valid ? 1 : 0);
}

void ConnectionPanel::showCause(const QString& cause) {
  L_bs2_api_cause_->setText(cause);
  L_bs2_api_cause_->setAccessibleName(cause);
  L_bs2_api_cause_->setVisible(!cause.isEmpty());
  // The cause label runs from 144 to 178, beyond the normal height of 150, so the panel grows to
  // 182 while there is a cause and shrinks again without one.
  setFixedHeight(cause.isEmpty() ? 150 : 182);
}

bool ConnectionPanel::valid() const {
  // An unset property converts to 0 and so counts as not logged in.
  return property("Tag").toInt() == 1;
}

// Takes the first IPv4 address of an interface that is not the loopback, in the order the system
// lists them, and falls back on the loopback address when there is none or the list cannot be
// read.
QString ConnectionPanel::firstLocalAddress() {
  QString found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a != nullptr && found.isEmpty(); a = a->ifa_next) {
      // An interface can have no address at all, so the null test must come before the family is
      // read.
      if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
        continue;
      // INET_ADDRSTRLEN has room for the longest dotted IPv4 text with its terminator. The text is
      // copied into found, so it outlives both the buffer and the list.
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) found = text;
    }
    ::freeifaddrs(list);
  }
  return found.isEmpty() ? QString("127.0.0.1") : found;
}

void ConnectionPanel::fill() {
  const std::string folder = fieldbuilders::configFolder();
  auto registry = TAPIRegistry::Create(folder, true);
  auto text = [&](const std::string& name) { return QString::fromStdString(registry->ReadString(name)); };
  // Only the exact text "http" selects HTTP; an empty or different value means HTTPS.
  const bool http = text(settings::bs2_api_protocol) == "http";
  (http ? RB_http_ : RB_https_)->setChecked(true);
  // Called directly because HTTPS is already checked after build, and checking it again emits no
  // signal.
  protocolChanged();
  QString address = text(settings::bs2_api_ip);
  const QString older = text(settings::bs2_api_url);
  // The older single URL is used only while no separate address is stored.
  if (address.isEmpty() && !older.isEmpty()) {
    // Takes the scheme, the first "api" and all slashes out of the URL. For an HTTPS URL with host
    // "srv", port 8443 and path "/api/" this leaves "srv:8443", which is split at the colon.
    QString rest = withoutFirst(withoutFirst(withoutFirst(older, "https:"), "http:"), "api");
    rest.remove('/');
    const int colon = static_cast<int>(rest.indexOf(':'));
    if (colon >= 0) {
      // The port goes into the registry, not into the field, because the ordinary port read
      // further down then finds it. It must be written before that read. The address is only shown
      // here and is stored by the next successful login.
      registry->WriteString(settings::bs2_api_port, rest.mid(colon + 1).toStdString());
      rest = rest.left(colon);
    }
    address = rest;
  }
  E_bs2_api_ip_->setText(address.isEmpty() ? firstLocalAddress() : address);
  const QString port = text(settings::bs2_api_port);
  // A missing port follows the protocol: 80 for HTTP and 443 for HTTPS, with 3000 and 3002 for the
  // T&A port below.
  E_bs2_api_port_->setText(!port.isEmpty() ? port : (http ? "80" : "443"));
  const QString ta_port = text(settings::bs2_api_ta_port);
  E_bs2_api_ta_port_->setText(!ta_port.isEmpty() ? ta_port : (http ? "3000" : "3002"));
  const QString user = text(settings::bs2_userid);
  // An empty stored user leaves the field as it is, so the placeholder stays visible.
  if (!user.isEmpty()) E_bs2_userid_->setText(user);
  const std::string password = registry->ReadString(settings::bs2_password);
  // The stored text is scrambled and has to be turned back before it can serve as a password. It
  // fills the field for the automatic login at start.
  if (!password.empty()) E_bs2_password_->setText(QString::fromStdString(TCrypt::Unscramble(password)));
}

bool ConnectionPanel::tryLogin() {
  const bool https = RB_https_->isChecked();
  // The fields are read into plain strings here because widgets may be used only on the UI thread,
  // while the login below runs on another one.
  const std::string ip = E_bs2_api_ip_->text().toStdString();
  const std::string port = E_bs2_api_port_->text().toStdString();
  const std::string user = E_bs2_userid_->text().toStdString();
  const std::string password = E_bs2_password_->text().toStdString();
  const std::string ta_port = E_bs2_api_ta_port_->text().toStdString();
  bool ok = false;
  QString cause;
  try {
    // The lambda refers to local variables, so this call has to last until the login is over. A
    // login failure arrives here as an exception, and reaching the next statement means success.
    settingsui::runOffUiThread("Logging in to BioStar 2", [&] {
      TResponse response;
      api_->Login(response, https, ip, port, user, password, ta_port);
    });
    ok = true;
  } catch (const std::exception& e) {
    ok = false;  // the unavailable header says it; only a certificate problem is told in words
    cause = tlsCause(e.what());
  }
  // Header and cause are set on each attempt, so a success also removes the cause of an earlier
  // failure.
  setHeader(ok);
  showCause(cause);
  if (ok) {
    try {
      // Saved only after a success, so a failed attempt leaves the last working connection stored.
      // A failed save is reported, but the login stays valid.
      storeConnection();
    } catch (const std::exception& e) {
      settingsui::showError(this, "Connection not saved",
                            "ERROR saving the BioStar 2 connection: " + QString::fromStdString(e.what()));
    }
  }
  // Must come after setHeader, since the handler asks valid() for the result. It also runs after a
  // failure, so that the owner can lock its view again.
  if (login_handler_) login_handler_();
  return ok;
}

// The eight connection values, in this order, in one write.
void ConnectionPanel::storeConnection() {
  const QString protocol = RB_http_->isChecked() ? "http" : "https";
  const QString ip = E_bs2_api_ip_->text();
  const QString port = E_bs2_api_port_->text();
  const QString ta_port = E_bs2_api_ta_port_->text();
  using Kind = TAPIRegistry::ValueKind;
  // Each of these entries is stored as text, the ports included, so the integer member is left at
  // 0.
  auto text = [](const std::string& name, const QString& value) {
    return TAPIRegistry::ValueInfo{name, Kind::Text, value.toStdString(), 0, {}};
  };
  // The two URLs are derived from the fields above them: protocol, address and port with "/api/"
  // for the main one, and the T&A port with "/tna/" for the other. With HTTPS and the default
  // ports they differ in 443 against 3002. The password is scrambled here, as fill expects when it
  // reads it back.
  const std::vector<TAPIRegistry::ValueInfo> values = {
      text(settings::bs2_api_protocol, protocol),
      text(settings::bs2_api_ip, ip),
      text(settings::bs2_api_port, port),
      text(settings::bs2_api_url, protocol + "://" + ip + ":" + port + "/api/"),
      text(settings::bs2_api_ta_port, ta_port),
      text(settings::bs2_api_ta_url, protocol + "://" + ip + ":" + ta_port + "/tna/"),
      text(settings::bs2_userid, E_bs2_userid_->text()),
      {settings::bs2_password, Kind::Text, TCrypt::Scramble(E_bs2_password_->text().toStdString()), 0, {}},
  };
  // Handing over the whole list in one call keeps the URLs and the parts they are built from
  // together.
  TAPIRegistry::Create(fieldbuilders::configFolder(), true)->WriteValues(values);
}
