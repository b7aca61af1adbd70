// The events export asked for remotely through the vendor service ("[EVT" requests), carried out at the
// end of every punch job run.
#pragma once

#include <string>

class TAPIRegistry;
class TBS2_TemplateService_Service;

// Carries out the pending export request of "gestio_peticions__EVENTS", if any: BioStar 2 exports the
// events to a file, the file moves into the log folder and a "[LOG]" request naming it is queued at the
// vendor service, so the next keep-alive e-mails it. `event_types` and `devices` are the punch job's lists
// of this run. A failure raises and leaves the request stored, to be tried again at the next run.
void HandleEventsRequest(TBS2_TemplateService_Service& service, TAPIRegistry& reg,
                         const std::string& event_types, const std::string& devices);
