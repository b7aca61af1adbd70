// The preview of a punch run: what the next run of "refresh-punch" would read, send to Skello, repair, skip
// and mail, found by the job's own code run against a copy of the store, with every write held back.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

class TBS2_TemplateService_Service;

namespace punchpreview {

// The preview could not run (BioStar 2 unreachable or refusing the login, the events unreadable, the
// store unreadable): the message says what.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One thing the run would do for a user, at the time of the punch it comes from.
struct Item {
  enum class Kind { ClockIn, ClockOut, Break, Email, Skipped };
  Kind kind = Kind::ClockIn;
  std::string user_id;   // the BioStar 2 user
  std::string datetime;  // the punch's date-time
  int account = 0;       // clock calls: the Skello account, its name and the employee id
  std::string account_name;
  std::string employee;
  std::string shop;           // clock-in: the shop (location id)
  std::string entry;          // clock-out, break: the clock entry; "new-N" for one this run would open
  std::string entry_opened;   // the date-time of that entry's clock-in when this run would open it
  std::string repair;         // "AUTO-IN", "AUTO-OUT" or ""
  bool forced_break = false;  // the clock-out closes the open break too
  std::string method;         // what would be sent: "POST" or "PATCH", the address and the body
  std::string url;
  std::string body;
  std::string recipients;  // e-mail
  std::string subject;
  std::string text;    // e-mail: its text; skipped: why
  std::string device;  // skipped: the device and key of the punch
  std::string tnakey;
};

struct User {
  std::string id;  // the BioStar 2 user id
  std::string name;
  std::vector<Item> items;  // in time order
};

struct DeviceRead {
  std::string device_id;
  std::string since;  // the read mark the events are read after
  size_t events = 0;
};

struct Result {
  std::string now;  // local date-time text of the preview
  std::vector<DeviceRead> reads;
  size_t queued_before = 0;           // punches queued before the run
  std::vector<User> users;            // by user id
  std::vector<Item> sequence;         // every item in the order the run would come to it
  std::vector<std::string> problems;  // the error lines the run would log
  std::vector<std::string> log;       // every line the run would log
};

// Runs the preview with the program's modules (their clients log in and read as the job does). Nothing is
// written: not the store, the hive, the logs, Skello, BioStar 2 or the vendor service. Throws Failure.
Result Run(TBS2_TemplateService_Service& service);

void writeText(const Result& result, std::ostream& out);
void writeJson(const Result& result, std::ostream& out);

}  // namespace punchpreview
