// Employee run: 5000 Skello employees in 50 pages, half of them new to BioStar 2 (created with their CSN
// card), a quarter with a changed name (updated), a quarter unchanged, synchronised by one "refresh-users"
// tick of the built BS2_Quendra, against the floor of the same requests.
#include <cstdlib>
#include <iostream>

#include "shared/foundation/settings_index.h"
#include "support/report.h"
#include "support/site_run.h"

namespace {

int kEmployees = 5000;  // a smaller number may be given on the command line (profiling)
constexpr int kPerPage = 100;

// Letters only, so that the name cleaning leaves names as they are: 0 -> "A", 25 -> "Z", 26 -> "BA".
std::string letters(int n) {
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
void seedEmployeeSite(testsupport::SiteFixture& site) {
  site.setString(settings::skelloCsnCard(1), "badge");
  site.skello().setPageSize(kPerPage);
  const nlohmann::ordered_json contracts = nlohmann::ordered_json::array(
      {{{"duration",
         {{"startsAt", "2023-05-01T00:00:00.000Z"}, {"endsAt", nullptr}, {"trialPeriodEndDate", nullptr}}}}});
  std::vector<nlohmann::ordered_json> employees;
  for (int i = 0; i < kEmployees; ++i) {
    const std::string id = employeeId(i);
    const std::string first = "Emp" + letters(i), last = "Staff";
    nlohmann::ordered_json e = sim::SkelloFake::makeEmployee(id, first, last, "", "", contracts);
    e["badge"] = "CSN" + id;
    employees.push_back(std::move(e));
    if (i % 4 < 2) continue;
    const std::string card = site.biostar().addCard(sim::bs2Card("CSN" + id));
    sim::Bs2User user = sim::bs2User(id, i % 4 == 2 ? "Old" + letters(i) + " Staff" : first + " " + last);
    user.cards = {card};
    site.addUser(user);
  }
  site.skello().setEmployees(testsupport::SiteFixture::kOrganisation, std::move(employees));
}

void employeeChecks(testsupport::SiteFixture& site, const bench::SiteRequests& recorded,
                    bench::RunFigures& run) {
  run.checks.push_back({"BioStar 2 users after the run", std::to_string(site.biostar().users().size())});
  run.checks.push_back({"users created (\"NEW: \" lines)", std::to_string(site.logCount(" - NEW: "))});
  run.checks.push_back({"users updated (\"MOD: \" lines)", std::to_string(site.logCount(" - MOD: "))});
  run.checks.push_back(
      {"name changes (\" --> Name --> \" lines)", std::to_string(site.logCount(" --> Name --> "))});
  run.checks.push_back(
      {"employees counted (info_skello_users)", site.getString(settings::info_skello_users)});
  for (auto& check : bench::errorChecks(site)) run.checks.push_back(std::move(check));
  run.checks.push_back(bench::requestSplit(recorded));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kEmployees = std::atoi(argv[1]);
  bench::RunFigures run;
  run.title = "Employee run: " + std::to_string(kEmployees) + " employees in " +
              std::to_string((kEmployees + kPerPage - 1) / kPerPage) +
              " pages, half to create, a quarter to update";
  run.command = "BS2_Quendra --run-once refresh-users";
  bench::Scenario scenario;
  scenario.seed = seedEmployeeSite;
  scenario.arguments = {"--run-once", "refresh-users"};
  scenario.checks = employeeChecks;
  bench::runScenario(scenario, bench::repetitions(5), run);
  bench::writeRun(run, std::cout);
  bool ok = true;
  for (const bench::Usage& u : run.ours) ok = ok && u.exit_status == 0;
  return ok ? 0 : 1;
}
