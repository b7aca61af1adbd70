// Fake BioStar 2 server: seeding and reading back the site, the sample site.
#include <sstream>

#include "tools/sim/biostar_fake.h"

namespace sim {

// Both strings change under one lock, so a reader that also takes data_mutex_ sees either the old
// pair or the new one, never a mix.
void BioStarFake::setCredentials(const std::string& login_id, const std::string& password) {
  std::lock_guard lock(data_mutex_);
  login_id_ = login_id;
  password_ = password;
}

void BioStarFake::setVersion(const std::string& db_biostar_version) {
  std::lock_guard lock(data_mutex_);
  version_ = db_biostar_version;
}

// Empties the set of session ids but leaves the login counter and the credentials as they are.
void BioStarFake::expireSessions() {
  std::lock_guard lock(data_mutex_);
  sessions_.clear();
}

int BioStarFake::loginCount() const {
  std::lock_guard lock(data_mutex_);
  return logins_;
}

void BioStarFake::addSession(const std::string& session_id) {
  std::lock_guard lock(data_mutex_);
  sessions_.insert(session_id);
}

// A group with the same id is replaced. The parent id is stored without checking that such a group
// exists.
void BioStarFake::addGroup(const Bs2Group& group) {
  std::lock_guard lock(data_mutex_);
  site_.groups[group.id] = group;
}

void BioStarFake::addCustomField(const Bs2CustomField& field) {
  std::lock_guard lock(data_mutex_);
  site_.custom_fields[field.id] = field;
}

// Returns the id the card is stored under, which the site picks itself when card.id is empty.
// Callers need that id to list the card in Bs2User::cards.
std::string BioStarFake::addCard(const Bs2Card& card) {
  std::lock_guard lock(data_mutex_);
  return site_.addCard(card);
}

// Add the cards the user lists before this call: the site links the ones it already knows and
// passes over unknown ids without an error.
void BioStarFake::addUser(const Bs2User& user) {
  std::lock_guard lock(data_mutex_);
  site_.addUser(user);
}

void BioStarFake::addDevice(const Bs2Device& device) {
  std::lock_guard lock(data_mutex_);
  site_.devices[device.id] = device;
}

// Throws std::invalid_argument when the event's datetime cannot be read; the lock guard still
// releases the mutex on that path.
std::string BioStarFake::addEvent(const Bs2Event& event) {
  std::lock_guard lock(data_mutex_);
  return site_.addEvent(event);
}

void BioStarFake::addEvents(const std::vector<Bs2Event>& events) {
  std::lock_guard lock(data_mutex_);
  site_.addEvents(events);
}

// Rows are appended to a list, so adding the same code twice gives two rows. Flags are stored as
// the texts "true" and "false".
void BioStarFake::addEventType(const std::string& code, const std::string& name,
                               const std::string& description) {
  std::lock_guard lock(data_mutex_);
  site_.event_types.push_back({{"code", code},
                               {"name", name},
                               {"description", description},
                               {"enable_alert", "false"},
                               {"alterable", "true"}});
}

// The name doubles as the description, and the length is stored as text, so 26 becomes "26".
void BioStarFake::addWiegandFormat(const std::string& id, const std::string& name, int length) {
  std::lock_guard lock(data_mutex_);
  site_.wiegand_formats.push_back(
      {{"id", id}, {"name", name}, {"description", name}, {"length", std::to_string(length)}});
}

void BioStarFake::addDoor(const std::string& id, const std::string& name) {
  std::lock_guard lock(data_mutex_);
  site_.doors[id] = name;
}

void BioStarFake::setExportFolder(const std::string& folder) {
  std::lock_guard lock(data_mutex_);
  export_folder_ = folder;
}

// Hands back a copy, because a reference into the site could change under the caller once the lock
// is released.
std::optional<Bs2User> BioStarFake::user(const std::string& user_id) const {
  std::lock_guard lock(data_mutex_);
  auto it = site_.users.find(user_id);
  if (it == site_.users.end()) return std::nullopt;
  return it->second;
}

std::vector<Bs2User> BioStarFake::users() const {
  std::lock_guard lock(data_mutex_);
  std::vector<Bs2User> list;
  for (const auto& [id, user] : site_.users) list.push_back(user);
  return list;
}

std::vector<Bs2Card> BioStarFake::cards() const {
  std::lock_guard lock(data_mutex_);
  std::vector<Bs2Card> list;
  for (const auto& [id, card] : site_.cards()) list.push_back(card);
  return list;
}

// The site returns a pointer to its own card, so the card is copied out while the lock is still
// held.
std::optional<Bs2Card> BioStarFake::cardByNumber(const std::string& card_number) const {
  std::lock_guard lock(data_mutex_);
  const Bs2Card* card = site_.cardByNumber(card_number);
  if (card == nullptr) return std::nullopt;
  return *card;
}

// Follows the ids in the user's own card list, in that order, and not the holder noted on the
// cards. An unknown user gives an empty list, and ids without a stored card are skipped.
std::vector<Bs2Card> BioStarFake::cardsOf(const std::string& user_id) const {
  std::lock_guard lock(data_mutex_);
  std::vector<Bs2Card> list;
  auto user = site_.users.find(user_id);
  if (user == site_.users.end()) return list;
  for (const auto& id : user->second.cards) {
    auto card = site_.cards().find(id);
    if (card != site_.cards().end()) list.push_back(card->second);
  }
  return list;
}

std::vector<Bs2Group> BioStarFake::groups() const {
  std::lock_guard lock(data_mutex_);
  std::vector<Bs2Group> list;
  for (const auto& [id, group] : site_.groups) list.push_back(group);
  return list;
}

std::optional<Bs2Device> BioStarFake::device(const std::string& id) const {
  std::lock_guard lock(data_mutex_);
  auto it = site_.devices.find(id);
  if (it == site_.devices.end()) return std::nullopt;
  return it->second;
}

// Copies the whole log, oldest first when filled through addEvent and addEvents. Use eventCount
// when the size is enough.
std::vector<Bs2Event> BioStarFake::events() const {
  std::lock_guard lock(data_mutex_);
  return site_.events;
}

size_t BioStarFake::eventCount() const {
  std::lock_guard lock(data_mutex_);
  return site_.events.size();
}

std::vector<std::string> BioStarFake::openedDoors() const {
  std::lock_guard lock(data_mutex_);
  return site_.opened_doors;
}

std::vector<Bs2Export> BioStarFake::exports() const {
  std::lock_guard lock(data_mutex_);
  return site_.exports;
}

// One lock covers the counts and the listings, so they describe the same moment. The site is read
// directly because users() and its like would take the mutex again.
std::string BioStarFake::summary() const {
  std::lock_guard lock(data_mutex_);
  std::ostringstream out;
  out << "BioStar 2 site: " << site_.users.size() << " users, " << site_.groups.size() << " user groups, "
      << site_.cards().size() << " cards, " << site_.devices.size() << " devices, " << site_.events.size()
      << " events; login " << login_id_ << "\n";
  for (const auto& [id, device] : site_.devices) {
    out << "  device " << id << " \"" << device.name << "\" status " << device.status << ", "
        << device.tna_keys.size() << " T&A keys\n";
  }
  for (const auto& [id, user] : site_.users) {
    // The disabled state is text, so a value other than exactly "true" prints as an enabled user.
    out << "  user " << id << " \"" << user.name << "\" group " << user.group_id << ", " << user.cards.size()
        << " cards" << (user.disabled == "true" ? ", disabled" : "") << "\n";
  }
  return out.str();
}

// The order matters: cards come before the users that list them, and devices and users before the
// events, which copy time zone and group from them. No lock is taken here because the add methods
// called below take data_mutex_ themselves.
void BioStarFake::loadSampleSite() {
  addGroup({"1002", "Staff", "1"});
  // Kitchen hangs below Staff, and Staff below group "1", which the BioStarSite constructor
  // creates. That gives a chain of three levels: 1003, 1002, 1.
  addGroup({"1003", "Kitchen", "1002"});
  addGroup({"1004", "Visitors", "1"});
  addCustomField({"1", "Account"});
  addCustomField({"2", "Locker"});
  Bs2Device entrance;
  entrance.id = "541530887";
  entrance.name = "BioStation 2 Entrance";
  entrance.ip = "192.168.0.21";
  entrance.tna_keys = {{"In", true}, {"Out", true}, {"Break", true}, {"", false}};
  addDevice(entrance);
  // Starts as a copy of the entrance, so fields not overwritten below, such as the T&A keys, are
  // the same on both devices.
  Bs2Device kitchen = entrance;
  kitchen.id = "546832455";
  kitchen.name = "FaceStation Kitchen";
  kitchen.type_id = "14";
  kitchen.type_name = "FaceStation 2";
  kitchen.ip = "192.168.0.22";
  // Events of this device that leave is_dst unset take over this 1 when they are added.
  kitchen.is_dst = 1;
  addDevice(kitchen);
  Bs2Device old = entrance;
  old.id = "538000001";
  old.name = "BioEntry Back Door [OLD]";
  old.status = 0;
  old.tna_mode = "0";
  // The keys came along with the copy of the entrance. With them cleared, summary reports 0 T&A
  // keys for this device.
  old.tna_keys.clear();
  addDevice(old);
  Bs2User admin = bs2User("1", "Administrator");
  admin.has_password = true;
  addUser(admin);
  const std::string card_anna = addCard(bs2Card("3523117591"));
  const std::string card_marc = addCard(bs2Card("3523117592"));
  // The returned id is not kept, so none of the users below lists this card.
  addCard(bs2Card("3523117593"));
  Bs2User anna = bs2User("101", "Anna Puig", "1003");
  anna.email = "anna.puig@example.com";
  anna.phone = "+34600111222";
  anna.user_title = "Cook";
  anna.fingerprint_count = 2;
  anna.face_count = 1;
  anna.custom_fields = {{"1", "Main"}};
  // This list makes the link: addUser goes through it and sets the holder of the card to "101".
  anna.cards = {card_anna};
  addUser(anna);
  Bs2User marc = bs2User("102", "Marc Vidal", "1002");
  marc.email = "marc.vidal@example.com";
  marc.user_title = "Waiter";
  marc.pin = "pin-hash-102";
  marc.cards = {card_marc};
  addUser(marc);
  Bs2User laia = bs2User("103", "Laia Soler", "1004");
  laia.disabled = "true";
  addUser(laia);
  addEventType("4865", "VERIFY_SUCCESS_ID_PIN", "1:1 authentication succeeded (ID + PIN)");
  addEventType("4867", "VERIFY_SUCCESS_CARD", "1:1 authentication succeeded (Card)");
  addEventType("4097", "IDENTIFY_SUCCESS_FINGERPRINT", "1:N authentication succeeded (Fingerprint)");
  addEventType("4118", "IDENTIFY_SUCCESS_FACE", "1:N authentication succeeded (Face)");
  addEventType("6401", "ACCESS_DENIED", "Access denied");
  addWiegandFormat("0", "26 bit SIA Standard-H10301", 26);
  addDoor("1", "Main entrance");
  addDoor("2", "Kitchen door");
  // The batch mixes two devices but is already in time order. The last event has an empty user id,
  // so eventJson leaves out its user part.
  addEvents({bs2Event("2025-07-01T06:00:00.000Z", "541530887", "101", 1),
             bs2Event("2025-07-01T06:02:10.000Z", "541530887", "102", 1),
             bs2Event("2025-07-01T10:00:00.000Z", "546832455", "101", 3, "4118"),
             bs2Event("2025-07-01T10:30:00.000Z", "546832455", "101", 1, "4118"),
             bs2Event("2025-07-01T14:00:00.000Z", "541530887", "101", 2),
             bs2Event("2025-07-01T14:05:00.000Z", "541530887", "", std::nullopt, "6401")});
}

}  // namespace sim
