// A run of the built BS2_Quendra against a simulated site, and its floor against a fresh copy of that site.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/floor.h"
#include "support/measure.h"
#include "support/site_fixture.h"

namespace bench {

// The path of the BS2_Quendra program built with this tree.
std::string quendraBinary();

// What the three simulated services received.
struct SiteRequests {
  std::vector<sim::RecordedRequest> biostar, skello, vendor;
  size_t count() const { return biostar.size() + skello.size() + vendor.size(); }
  size_t bodyBytes() const;
};

SiteRequests recordedOf(testsupport::SiteFixture& site);
void clearRequests(testsupport::SiteFixture& site);

using Seeder = std::function<void(testsupport::SiteFixture&)>;

// Seeds a fresh site with `seed`, lets it accept the BioStar 2 sessions and Skello tokens the recorded
// requests carry, and sends those requests again with a bare libcurl loop.
FloorResult floorOf(const Seeder& seed, const SiteRequests& recorded);

// The number in a log line "...<label><number>..." of the site's log (the last such line); -1 when none.
long logNumber(const testsupport::SiteFixture& site, const std::string& label);

// The number of error lines of the log (as BS2_Quendra status counts them) and, when there are any, the first
// of them (as a check of a run).
std::vector<std::pair<std::string, std::string>> errorChecks(const testsupport::SiteFixture& site);

}  // namespace bench
