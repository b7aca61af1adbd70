// SimSite: seeding the fakes from a scenario, starting and stopping them.
#include "tools/sim/sim_site.h"

#include <chrono>
#include <filesystem>
#include <map>

#include "tools/sim/punch_generator.h"

namespace sim {

namespace {

// Builds the three fake servers of a simulated site, fills them from one scenario and runs them as
// a unit. The constructor creates the fakes and seeds them, so a contradictory scenario fails
// before anything is served; start then binds the ports, and endpoints reports where each service
// can be reached. All three share one answer callback into SimSite, which is why any port can give
// the state of the whole site. makeFake passes that callback first, because StateRoute keeps it
// and forwards the remaining arguments to the fake.
template <class Fake>
std::unique_ptr<StateRoute<Fake>> makeFake(typename StateRoute<Fake>::Answer answer, const std::string& cert,
                                           const std::string& key) {
  // The certificate alone decides: with an empty cert the key is ignored.
  if (!cert.empty()) return std::make_unique<StateRoute<Fake>>(std::move(answer), cert, key);
  return std::make_unique<StateRoute<Fake>>(std::move(answer));
}

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

SimSite::SimSite(Scenario scenario, Options options)
    : scenario_(std::move(scenario)), options_(std::move(options)) {
  // The callback keeps a pointer to this object, which therefore must not move; the deleted copy
  // operations in the class ensure that.
  auto answer = [this](bool json) { return answerState(json); };
  // Only the BioStar 2 server is served over TLS: it is the one a site runs with its own certificate.
  biostar_ = makeFake<BioStarFake>(answer, options_.cert_file, options_.key_file);
  skello_ = makeFake<SkelloFake>(answer, "", "");
  vendor_ = makeFake<VendorFake>(answer, "", "");
  for (FakeServer* fake : std::initializer_list<FakeServer*>{biostar_.get(), skello_.get(), vendor_.get()})
    fake->setVerbose(options_.verbose);
  seedBiostar();
  seedSkello();
  seedVendor();
  // Taken after seeding, so that it is the baseline for what changed in the users later on.
  initial_users_ = biostar_->users();
}

SimSite::~SimSite() {
  // Stops the fakes while all members still exist: on_state_ and initial_users_ are declared after
  // the fakes and would otherwise be destroyed before them. This also runs when start was never
  // called or failed halfway.
  stop();
}

void SimSite::seedBiostar() {
  BioStarFake& b = *biostar_;
  b.setCredentials(scenario_.bs2_login, scenario_.bs2_password);
  b.setVersion(scenario_.bs2_version);
  if (!options_.export_folder.empty()) b.setExportFolder(options_.export_folder);
  for (const auto& group : scenario_.groups) b.addGroup(group);
  for (const auto& field : scenario_.custom_fields) b.addCustomField(field);
  b.addEventType("4865", "VERIFY_SUCCESS_ID_PIN", "1:1 authentication succeeded (ID + PIN)");
  b.addEventType("4867", "VERIFY_SUCCESS_CARD", "1:1 authentication succeeded (Card)");
  b.addEventType("4097", "IDENTIFY_SUCCESS_FINGERPRINT", "1:N authentication succeeded (Fingerprint)");
  b.addEventType("4118", "IDENTIFY_SUCCESS_FACE", "1:N authentication succeeded (Face)");
  b.addEventType("6401", "ACCESS_DENIED", "Access denied");
  b.addWiegandFormat("0", "26 bit SIA Standard-H10301", 26);

  // Cards not yet matched to a user. With cards "100" and "200" listed and "100" given to user
  // "7", the loop below takes "100" out of here and adds it with that user; "200" remains and is
  // added on its own afterwards.
  std::map<std::string, Bs2Card> spare;  // by card number
  for (const auto& card : scenario_.cards) {
    if (!spare.emplace(card.card_id, card).second)
      throw ScenarioError("biostar.cards: card " + card.card_id + " is listed twice");
  }
  std::map<std::string, std::string> owner;  // card number -> user id
  for (const auto& u : scenario_.users) {
    Bs2User user = u.user;
    for (const auto& number : u.card_numbers) {
      // The map spans all users, so a number repeated within one user is refused too. A failed
      // emplace keeps the first entry, which lets the message name the earlier holder.
      if (!owner.emplace(number, user.user_id).second)
        throw ScenarioError("biostar.users: card " + number + " is given to " + owner[number] + " and to " +
                            user.user_id);
      Bs2Card card;
      card.card_id = number;
      if (auto it = spare.find(number); it != spare.end()) {
        card = it->second;
        // Erased so that the loop over the leftovers does not add this card a second time.
        spare.erase(it);
      }
      card.user_id = user.user_id;
      // The user receives the card as addCard returns it, so cards have to be added before their
      // user.
      user.cards.push_back(b.addCard(card));
    }
    b.addUser(user);
  }
  for (const auto& [number, card] : spare) b.addCard(card);

  const long long now = nowMs();
  for (const auto& d : scenario_.devices) {
    // Works on a copy, leaving the scenario unchanged. Under the EU rule a zone offset of 60
    // minutes against a current offset of 120 sets is_dst to 1, and equal offsets set it to 0.
    // Without eu_dst the scenario's own value stays.
    Bs2Device device = d.device;
    // The device reports summer time as it is now; generated punches carry their own.
    if (d.eu_dst) device.is_dst = deviceOffsetMinutes(d, now) != zoneOffsetMinutes(device) ? 1 : 0;
    b.addDevice(device);
  }
  try {
    // An invalid_argument from here is rethrown as a ScenarioError naming the member;
    // SimSite::addEvents passes it on as it is.
    b.addEvents(scenario_.events);
  } catch (const std::invalid_argument& e) {
    throw ScenarioError(std::string("biostar.events: ") + e.what());
  }
}

void SimSite::seedSkello() {
  SkelloFake& s = *skello_;
  s.setPageSize(scenario_.page_size);
  for (const auto& account : scenario_.accounts) {
    s.addApiKey(account.api_key);
    s.addOrganisation(account.organisation);
    // Each shop must have both members: operator[] on a const JSON object does not insert a
    // missing key, and using it for one is undefined.
    for (const auto& shop : account.shops) s.addShop(account.organisation, shop["shopId"], shop["name"]);
    for (const auto& employee : account.employees) s.addEmployee(account.organisation, employee.json);
  }
}

void SimSite::seedVendor() {
  VendorFake& v = *vendor_;
  v.setCredentials(scenario_.vendor_user, scenario_.vendor_password);
  try {
    // The vendor part is handed over as raw JSON, so a member of the wrong kind can surface here
    // as a JSON exception, which is turned into a ScenarioError.
    v.loadScenario(scenario_.vendor);
  } catch (const nlohmann::json::exception& e) {
    throw ScenarioError(std::string("vendor: ") + e.what());
  }
}

void SimSite::addEvents(const std::vector<Bs2Event>& events) {
  biostar_->addEvents(events);
}

void SimSite::start(int biostar_port, int skello_port, int vendor_port) {
  // Created before any server runs, so an export finds its folder; a folder that already exists is
  // no error. If a later start throws, the fakes already started keep running until stop or the
  // destructor.
  if (!options_.export_folder.empty()) std::filesystem::create_directories(options_.export_folder);
  biostar_->start(biostar_port);
  skello_->start(skello_port);
  vendor_->start(vendor_port);
}

void SimSite::stop() {
  vendor_->stop();
  skello_->stop();
  biostar_->stop();
}

// Call this after start: a port requested as 0 is only known once bound. File paths are made
// absolute so that they still hold for a process with another working directory.
SimEndpoints SimSite::endpoints() const {
  SimEndpoints e;
  e.biostar_protocol = biostar_->https() ? "https" : "http";
  e.biostar_port = biostar_->port();
  if (biostar_->https()) e.biostar_ca_file = std::filesystem::absolute(options_.cert_file).string();
  e.skello_token_url = skello_->tokenUrl();
  e.skello_clocks_url = skello_->clocksUrl();
  e.skello_employees_url = skello_->employeesUrl();
  e.skello_organisations_url = skello_->organisationsUrl();
  e.vendor_url = vendor_->url();
  e.export_folder =
      options_.export_folder.empty() ? "" : std::filesystem::absolute(options_.export_folder).string();
  return e;
}

std::string SimSite::answerState(bool json) const {
  // The text is built even for a JSON request because the hook receives it. This runs on the
  // server's request threads, and several ports may be asked at once, so set the hook before start
  // and expect overlapping calls.
  const std::string text = summary();
  if (on_state_) on_state_(text);
  return json ? state().dump(2) : text;
}

}  // namespace sim
