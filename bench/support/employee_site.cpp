/*
 * Builds the scenario of an employee run and judges its result. The position of an employee modulo
 * 4 decides its case, and both the seeding and the expected counts rest on that rule, so they must
 * change together. The seeding fills the simulated Skello with all employees and BioStar 2 with
 * half of them; after the run, the checks report what the log, the settings and BioStar 2 show,
 * and the verdict compares these with the counts worked out from the number of employees.
 */
#include "support/employee_site.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "shared/foundation/settings_index.h"

namespace bench {

namespace {

// Letters only, so that the name cleaning leaves names as they are: 0 -> "A", 25 -> "Z", 26 -> "BA".
std::string letters(int n) {
  // Digits in base 26, the lowest first, each put in front of the last: 27 gives "B", then "B"
  // again, so "BB". The loop body runs once even for 0, and different numbers from 0 up give
  // different names.
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  } while (n > 0);
  return text;
}

std::string employeeId(int i) {
  return std::to_string(20001 + i);
}

// Employees i % 4 = 0 or 1 are new; 2 exist with another name; 3 exist as they are. Every employee has an
// open-ended contract and a CSN card number ("badge"); existing users already hold their card.
void seedEmployeeSite(testsupport::SiteFixture& site, int count) {
  // The field named here has to be the one filled with the card number below.
  site.setString(settings::skelloCsnCard(1), "badge");
  site.skello().setPageSize(kEmployeesPerPage);
  const nlohmann::ordered_json contracts = nlohmann::ordered_json::array(
      {{{"duration",
         {{"startsAt", "2023-05-01T00:00:00.000Z"}, {"endsAt", nullptr}, {"trialPeriodEndDate", nullptr}}}}});
  std::vector<nlohmann::ordered_json> employees;
  for (int i = 0; i < count; ++i) {
    const std::string id = employeeId(i);
    const std::string first = "Emp" + letters(i), last = "Staff";
    nlohmann::ordered_json e = sim::SkelloFake::makeEmployee(id, first, last, "", "", contracts);
    e["badge"] = "CSN" + id;
    employees.push_back(std::move(e));
    // The new ones stop here: Skello has them, BioStar 2 does not.
    if (i % 4 < 2) continue;
    // The card is added first because the user refers to it by the id this returns. It carries the
    // same number as the employee's badge, so the name is the only difference meant for case 2.
    const std::string card = site.biostar().addCard(sim::bs2Card("CSN" + id));
    sim::Bs2User user = sim::bs2User(id, i % 4 == 2 ? "Old" + letters(i) + " Staff" : first + " " + last);
    user.cards = {card};
    site.addUser(user);
  }
  site.skello().setEmployees(testsupport::SiteFixture::kOrganisation, std::move(employees));
}

// Pieces of the program's log lines, used by both the checks and the verdict, so that the two
// count the same thing.
const char* const kCreated = " - NEW: ";
const char* const kUpdated = " - MOD: ";

void employeeChecks(testsupport::SiteFixture& site, const SiteRequests& recorded, RunFigures& run) {
  run.checks.push_back({"BioStar 2 users after the run", std::to_string(site.biostar().users().size())});
  run.checks.push_back({"users created (\"NEW: \" lines)", std::to_string(site.logCount(kCreated))});
  run.checks.push_back({"users updated (\"MOD: \" lines)", std::to_string(site.logCount(kUpdated))});
  run.checks.push_back(
      {"name changes (\" --> Name --> \" lines)", std::to_string(site.logCount(" --> Name --> "))});
  run.checks.push_back(
      {"employees counted (info_skello_users)", site.getString(settings::info_skello_users)});
  for (auto& check : errorChecks(site)) run.checks.push_back(std::move(check));
  run.checks.push_back(requestSplit(recorded));
}

// What a run left undone: employees i % 4 < 2 created, i % 4 = 2 updated, every one in BioStar 2 and
// counted, no ERROR line.
std::string employeeVerdict(testsupport::SiteFixture& site, int count) {
  // Whole groups of four, then the rest: 7 employees give 2 + 2 = 4 created (0, 1, 4, 5) and 1 + 1
  // = 2 updated (2 and 6), with 3 left as it is.
  const int created = count / 4 * 2 + std::min(count % 4, 2);
  const int updated = count / 4 + (count % 4 == 3 ? 1 : 0);
  std::vector<std::string> wrong;
  const size_t users = site.biostar().users().size();
  if (users != static_cast<size_t>(count)) wrong.push_back(std::to_string(users) + " BioStar 2 users");
  if (const int n = site.logCount(kCreated); n != created)
    wrong.push_back(std::to_string(n) + " of " + std::to_string(created) + " created");
  if (const int n = site.logCount(kUpdated); n != updated)
    wrong.push_back(std::to_string(n) + " of " + std::to_string(updated) + " updated");
  if (const std::string counted = site.getString(settings::info_skello_users);
      counted != std::to_string(count))
    wrong.push_back("\"" + counted + "\" employees counted");
  if (const int errors = errorLineCount(site); errors != 0)
    wrong.push_back(std::to_string(errors) + " ERROR lines");
  return joined(wrong);
}

}  // namespace

Scenario employeeScenario(int employees, std::chrono::milliseconds latency) {
  Scenario scenario;
  scenario.latency = latency;
  // The number is captured by value because the scenario is run after this function has returned.
  scenario.seed = [employees](testsupport::SiteFixture& site) { seedEmployeeSite(site, employees); };
  scenario.arguments = {"--run-once", "refresh-users"};
  scenario.checks = employeeChecks;
  scenario.verdict = [employees](testsupport::SiteFixture& site) { return employeeVerdict(site, employees); };
  return scenario;
}

}  // namespace bench
